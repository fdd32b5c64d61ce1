#include "gnome.h"

#include "gsettings_background.h"

namespace {

constexpr const char* kSchema = "org.gnome.desktop.background";

// An older GNOME has no picture-uri-dark; it is passed over there.
constexpr BackgroundKey kKeys[] = {
    {"picture-uri", BackgroundValue::FileUri},
    {"picture-uri-dark", BackgroundValue::FileUri},
    {"picture-options", BackgroundValue::Zoom},
};

}  // namespace

bool GnomeDesktopAnswers() {
    return GSettingsBackgroundAnswers(kSchema, kKeys[0].name);
}

bool SetGnomeBackground(const std::string& hostPath) {
    return SetGSettingsBackground(kSchema, kKeys, hostPath);
}

/*
 * Ties one schema and its keys to the shared GSettings setter.
 */
#include "cinnamon.h"

#include "gsettings_background.h"

namespace {

constexpr const char* kSchema = "org.cinnamon.desktop.background";

// The picture's key comes first: without it the change fails, while picture-options may be
// missing.
constexpr BackgroundKey kKeys[] = {
    {"picture-uri", BackgroundValue::FileUri},
    {"picture-options", BackgroundValue::Zoom},
};

}  // namespace

bool CinnamonDesktopAnswers() {
    return GSettingsBackgroundAnswers(kSchema, kKeys[0].name);
}

bool SetCinnamonBackground(const std::string& hostPath) {
    return SetGSettingsBackground(kSchema, kKeys, hostPath);
}

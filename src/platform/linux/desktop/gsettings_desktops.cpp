#include "gsettings_desktops.h"

#include <iterator>
#include <span>

#include "gsettings_background.h"

namespace {

struct GSettingsSchemaKeys {
    const char* schemaId;
    std::span<const BackgroundKey> keys;  // the picture's first
};

// An older GNOME has no picture-uri-dark; it is passed over there.
constexpr BackgroundKey kGnomeKeys[] = {
    {"picture-uri", BackgroundValue::FileUri},
    {"picture-uri-dark", BackgroundValue::FileUri},
    {"picture-options", BackgroundValue::Zoom},
};
constexpr BackgroundKey kCinnamonKeys[] = {
    {"picture-uri", BackgroundValue::FileUri},
    {"picture-options", BackgroundValue::Zoom},
};
constexpr BackgroundKey kMateKeys[] = {
    {"picture-filename", BackgroundValue::FilePath},
    {"picture-options", BackgroundValue::Zoom},
};

// In the order of GSettingsDesktop.
constexpr GSettingsSchemaKeys kDesktops[] = {
    {"org.gnome.desktop.background", kGnomeKeys},
    {"org.cinnamon.desktop.background", kCinnamonKeys},
    {"org.mate.background", kMateKeys},
};
static_assert(std::size(kDesktops) == static_cast<std::size_t>(GSettingsDesktop::Mate) + 1);

const GSettingsSchemaKeys& SchemaOf(GSettingsDesktop desktop) {
    return kDesktops[static_cast<std::size_t>(desktop)];
}

}  // namespace

bool DesktopAnswers(GSettingsDesktop desktop) {
    const GSettingsSchemaKeys& schema = SchemaOf(desktop);
    return GSettingsBackgroundAnswers(schema.schemaId, schema.keys.front().name);
}

bool SetDesktopBackground(GSettingsDesktop desktop, const std::string& hostPath) {
    const GSettingsSchemaKeys& schema = SchemaOf(desktop);
    return SetGSettingsBackground(schema.schemaId, schema.keys, hostPath);
}

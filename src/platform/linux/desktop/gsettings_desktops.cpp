/*
 * Ties each GSettings schema and its key table to the two functions a HostDesktop holds. The
 * schema is a template argument, so every instance of Answers and Show is a plain function that
 * carries no state. A change passes through HandedOff first, so the path Show receives is that of
 * the decoded BMP in the state folder, not of the user's picture.
 */
#include "gsettings_desktops.h"

#include <span>
#include <string>

#include "gsettings_background.h"
#include "desktop/handoff/handoff.h"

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

constexpr GSettingsSchemaKeys kGnomeSchema = {"org.gnome.desktop.background", kGnomeKeys};
constexpr GSettingsSchemaKeys kCinnamonSchema = {"org.cinnamon.desktop.background", kCinnamonKeys};
constexpr GSettingsSchemaKeys kMateSchema = {"org.mate.background", kMateKeys};

// A reference as template argument needs an object of static storage duration, which the
// namespace-scope schemas have.
template <const GSettingsSchemaKeys& kSchema>
bool Answers() {
    // front() needs a table with at least one key.
    return GSettingsBackgroundAnswers(kSchema.schemaId, kSchema.keys.front().name);
}

template <const GSettingsSchemaKeys& kSchema>
bool Show(const std::string& hostPath) {
    return SetGSettingsBackground(kSchema.schemaId, kSchema.keys, hostPath);
}

}  // namespace

const HostDesktop kGnomeDesktop = {Answers<kGnomeSchema>, HandedOff<Show<kGnomeSchema>>};
const HostDesktop kCinnamonDesktop = {Answers<kCinnamonSchema>, HandedOff<Show<kCinnamonSchema>>};
const HostDesktop kMateDesktop = {Answers<kMateSchema>, HandedOff<Show<kMateSchema>>};

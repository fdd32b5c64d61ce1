/*
 * Hands one schema and its keys to the shared GSettings code.
 */
#include "mate.h"

#include "gsettings_background.h"

namespace {

constexpr const char* kSchema = "org.mate.background";

// The file name comes first: its key is the one MateDesktopAnswers asks about.
constexpr BackgroundKey kKeys[] = {
    {"picture-filename", BackgroundValue::FilePath},
    {"picture-options", BackgroundValue::Zoom},
};

}  // namespace

bool MateDesktopAnswers() {
    return GSettingsBackgroundAnswers(kSchema, kKeys[0].name);
}

bool SetMateBackground(const std::string& hostPath) {
    return SetGSettingsBackground(kSchema, kKeys, hostPath);
}

// The size of the session's screen, for a desktop that is handed a picture
// to show rather than drawn on.
#pragma once

#include <optional>

struct ScreenSize {
    int width, height;
};

// The largest monitor's size now; none when no screen can be asked.
std::optional<ScreenSize> LargestMonitorSize();

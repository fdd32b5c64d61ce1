#include "desktop/screen_size.h"

#include "desktop/x11/screens.h"

// Asked of the X server named by DISPLAY: under Wayland, the compositor's
// Xwayland, where it has one.
std::optional<ScreenSize> LargestMonitorSize() {
    ScreenSize size{};
    if (!X11LargestMonitorSize(&size.width, &size.height))
        return std::nullopt;
    return size;
}

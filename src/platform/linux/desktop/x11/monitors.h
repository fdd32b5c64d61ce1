// The screen and the monitors on it, as the server tells them now.
#pragma once

#include <vector>

namespace x11 {

class XConnection;

struct Rect {
    int x, y, width, height;
};

struct Layout {
    int width, height;
    std::vector<Rect> monitors;
};

// Monitors clipped to the screen, through RandR or else Xinerama; the whole
// screen when the server names none.
Layout ReadLayout(const XConnection& x);

// Whether the monitors cover the screen once over.
bool TilesScreen(const Layout& layout);

Rect LargestMonitor(const Layout& layout);

} // namespace x11

// The screen and the monitors on it, as the server tells them now.
#pragma once

#include <xcb/randr.h>
#include <xcb/xinerama.h>
#include <xcb/xproto.h>

#include <string>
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

// The questions whose answers make the layout, asked together so that they
// cost one round trip with whatever else is asked beside them.
struct LayoutQuestions {
    xcb_get_geometry_cookie_t root;
    bool xinerama, randr;
    xcb_xinerama_is_active_cookie_t active;
    xcb_xinerama_query_screens_cookie_t heads;
    xcb_randr_get_monitors_cookie_t monitors;
};

// Whether the server names RandR monitors (RandR 1.5); asked once for a
// connection.
bool HasRandrMonitors(const XConnection& x);

LayoutQuestions AskLayout(const XConnection& x, bool randrMonitors);

// Monitors clipped to the screen: the heads of Xinerama where it is active,
// since RandR then tells only the first screen of several (and RandR's own
// Xinerama gives its monitors), else RandR's monitors; the whole screen
// when the server names none.
Layout ReadLayout(const XConnection& x, const LayoutQuestions& asked);

// Whether the monitors cover the screen once over.
bool TilesScreen(const Layout& layout);

Rect LargestMonitor(const Layout& layout);

// The RandR name of each active monitor's first output, which desktops key
// their per-monitor settings by; none without RandR 1.5.
std::vector<std::string> MonitorOutputNames(const XConnection& x, bool randrMonitors);

// The number of workspaces the window manager tells (_NET_NUMBER_OF_DESKTOPS);
// 1 when none does.
int WorkspaceCount(const XConnection& x);

}  // namespace x11

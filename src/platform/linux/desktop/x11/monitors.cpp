#include "desktop/x11/monitors.h"

#include "desktop/x11/connection.h"

#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <cstdint>

namespace x11 {

namespace {

std::vector<Rect> RandrMonitors(const XConnection& x) {
    xcb_connection_t* c = x.get();
    if (!HasExtension(x, &xcb_randr_id))
        return {};
    auto version = Ask(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
    if (!version || version->major_version * 100 + version->minor_version < 105)
        return {};
    auto reply = Ask(c, xcb_randr_get_monitors(c, x.root(), 1), xcb_randr_get_monitors_reply);
    std::vector<Rect> monitors;
    if (!reply)
        return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it))
        monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    return monitors;
}

std::vector<Rect> XineramaMonitors(const XConnection& x) {
    xcb_connection_t* c = x.get();
    if (!HasExtension(x, &xcb_xinerama_id))
        return {};
    auto active = Ask(c, xcb_xinerama_is_active(c), xcb_xinerama_is_active_reply);
    if (!active || !active->state)
        return {};
    auto reply = Ask(c, xcb_xinerama_query_screens(c), xcb_xinerama_query_screens_reply);
    std::vector<Rect> monitors;
    if (!reply)
        return monitors;
    for (auto it = xcb_xinerama_query_screens_screen_info_iterator(reply.get()); it.rem > 0;
         xcb_xinerama_screen_info_next(&it))
        monitors.push_back({it.data->x_org, it.data->y_org, it.data->width, it.data->height});
    return monitors;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

// The size is asked afresh, since the connection's setup tells the one the
// screen had when it was made.
Layout ReadLayout(const XConnection& x) {
    auto root = Ask(x.get(), xcb_get_geometry(x.get(), x.root()), xcb_get_geometry_reply);
    Layout layout{root ? root->width : x.screen().width_in_pixels, root ? root->height : x.screen().height_in_pixels, {}};
    std::vector<Rect> found = RandrMonitors(x);
    if (found.empty())
        found = XineramaMonitors(x);
    for (const Rect& m : found) {
        int left = std::max(m.x, 0), top = std::max(m.y, 0);
        int right = std::min(m.x + m.width, layout.width), bottom = std::min(m.y + m.height, layout.height);
        if (right > left && bottom > top)
            layout.monitors.push_back({left, top, right - left, bottom - top});
    }
    if (layout.monitors.empty())
        layout.monitors.push_back({0, 0, layout.width, layout.height});
    return layout;
}

bool TilesScreen(const Layout& layout) {
    std::int64_t area = 0;
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        const Rect& m = layout.monitors[i];
        area += std::int64_t(m.width) * m.height;
        for (std::size_t j = 0; j < i; ++j)
            if (Overlap(m, layout.monitors[j]))
                return false;
    }
    return area == std::int64_t(layout.width) * layout.height;
}

Rect LargestMonitor(const Layout& layout) {
    return *std::max_element(layout.monitors.begin(), layout.monitors.end(), [](const Rect& a, const Rect& b) {
        return std::int64_t(a.width) * a.height < std::int64_t(b.width) * b.height;
    });
}

} // namespace x11

/*
 * Asks the X server for the root's size, its monitors, the names of their outputs and the number
 * of workspaces. AskLayout only sends requests and ReadLayout collects the replies, so a caller
 * can send more requests between the two. Both need the same connection, and each set of questions
 * is read once, since a cookie's reply can be taken only once. ReadLayout returns at least one
 * monitor, which LargestMonitor relies on, and clips them to the screen, which TilesScreen relies
 * on.
 */
#include "desktop/x11/monitors.h"

#include "desktop/x11/connection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace x11 {

namespace {

// As many as xfwm4 offers: a larger count is no real one, and a desktop that
// keeps settings per workspace costs a setting for each.
constexpr std::uint32_t kMostWorkspaces = 32;

std::vector<Rect> RandrMonitors(const XConnection& x, const LayoutQuestions& asked) {
    // Without RandR the cookie is only zeroed and stands for no request, so there is no reply to
    // wait for.
    if (!asked.randr)
        return {};
    auto reply = Ask(x.get(), asked.monitors, xcb_randr_get_monitors_reply);
    std::vector<Rect> monitors;
    if (!reply)
        return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it))
        monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    return monitors;
}

// Both answers are taken, whichever is used, so none is left waiting.
std::vector<Rect> XineramaHeads(const XConnection& x, const LayoutQuestions& asked) {
    if (!asked.xinerama)
        return {};
    auto active = Ask(x.get(), asked.active, xcb_xinerama_is_active_reply);
    auto reply = Ask(x.get(), asked.heads, xcb_xinerama_query_screens_reply);
    std::vector<Rect> heads;
    // An empty list makes ReadLayout turn to RandR's monitors.
    if (!active || !active->state || !reply)
        return heads;
    for (auto it = xcb_xinerama_query_screens_screen_info_iterator(reply.get()); it.rem > 0;
         xcb_xinerama_screen_info_next(&it))
        heads.push_back({it.data->x_org, it.data->y_org, it.data->width, it.data->height});
    return heads;
}

// Right and bottom edges are exclusive, so neighbours do not overlap: with a at x 0, 1920 wide,
// and b at x 1920, the test 1920 < 1920 fails.
bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

bool HasRandrMonitors(const XConnection& x) {
    xcb_connection_t* c = x.get();
    // XCB shuts the connection down on a request of an extension the server lacks, so presence is
    // checked before anything is sent.
    if (!HasExtension(x, &xcb_randr_id))
        return false;
    auto version = Ask(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
    // Major and minor are compared as one number: 1.4 gives 104 and is refused, 1.5 gives 105 and
    // 2.0 gives 200.
    return version && version->major_version * 100 + version->minor_version >= 105;
}

LayoutQuestions AskLayout(const XConnection& x, bool randrMonitors) {
    xcb_connection_t* c = x.get();
    LayoutQuestions asked{xcb_get_geometry(c, x.root()), HasExtension(x, &xcb_xinerama_id), randrMonitors, {}, {}, {}};
    if (asked.xinerama) {
        asked.active = xcb_xinerama_is_active(c);
        asked.heads = xcb_xinerama_query_screens(c);
    }
    // The 1 asks for active monitors only.
    if (asked.randr)
        asked.monitors = xcb_randr_get_monitors(c, x.root(), 1);
    return asked;
}

// The size is asked afresh, since the connection's setup tells the one the
// screen had when it was made.
Layout ReadLayout(const XConnection& x, const LayoutQuestions& asked) {
    auto root = Ask(x.get(), asked.root, xcb_get_geometry_reply);
    Layout layout{
        root ? root->width : x.screen().width_in_pixels, root ? root->height : x.screen().height_in_pixels, {}};
    std::vector<Rect> heads = XineramaHeads(x, asked);
    std::vector<Rect> monitors = RandrMonitors(x, asked);
    for (const Rect& m : heads.empty() ? monitors : heads) {
        // On a screen 1920 wide, a monitor at x -100 and 800 wide becomes left 0, right 700. One
        // wholly outside ends with right <= left or bottom <= top and is dropped.
        int left = std::max(m.x, 0), top = std::max(m.y, 0);
        int right = std::min(m.x + m.width, layout.width), bottom = std::min(m.y + m.height, layout.height);
        if (right > left && bottom > top)
            layout.monitors.push_back({left, top, right - left, bottom - top});
    }
    if (layout.monitors.empty())
        layout.monitors.push_back({0, 0, layout.width, layout.height});
    return layout;
}

// Clipped monitors that do not overlap leave no gap exactly when their areas add up to the
// screen's. 1920x1080 beside 1280x1024 on a 3200x1080 screen gives 3384320 of 3456000, so false;
// mirrored monitors overlap and give false too.
bool TilesScreen(const Layout& layout) {
    std::int64_t area = 0;
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        const Rect& m = layout.monitors[i];
        // Widened before multiplying, since 65535 x 65535 does not fit a 32-bit int.
        area += std::int64_t(m.width) * m.height;
        for (std::size_t j = 0; j < i; ++j)
            if (Overlap(m, layout.monitors[j]))
                return false;
    }
    return area == std::int64_t(layout.width) * layout.height;
}

// The layout must hold a monitor, as the end iterator would be dereferenced otherwise. Of equally
// large ones the first wins.
Rect LargestMonitor(const Layout& layout) {
    return *std::max_element(layout.monitors.begin(), layout.monitors.end(), [](const Rect& a, const Rect& b) {
        return std::int64_t(a.width) * a.height < std::int64_t(b.width) * b.height;
    });
}

std::vector<std::string> MonitorOutputNames(const XConnection& x, bool randrMonitors) {
    std::vector<std::string> names;
    if (!randrMonitors)
        return names;
    xcb_connection_t* c = x.get();
    auto reply = Ask(c, xcb_randr_get_monitors(c, x.root(), 1), xcb_randr_get_monitors_reply);
    if (!reply)
        return names;
    // Every output is asked about before the first reply is read, so the names share a round trip.
    // Monitors without an output are skipped, so a name's index need not be its monitor's.
    std::vector<xcb_randr_get_output_info_cookie_t> asked;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it))
        if (xcb_randr_monitor_info_outputs_length(it.data) > 0)
            asked.push_back(xcb_randr_get_output_info(c, xcb_randr_monitor_info_outputs(it.data)[0], XCB_CURRENT_TIME));
    for (xcb_randr_get_output_info_cookie_t cookie : asked) {
        auto output = Ask(c, cookie, xcb_randr_get_output_info_reply);
        // The name in the reply has no terminating null, hence the explicit length.
        if (output && output->connection != XCB_RANDR_CONNECTION_DISCONNECTED)
            names.emplace_back(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
                               xcb_randr_get_output_info_name_length(output.get()));
    }
    return names;
}

int WorkspaceCount(const XConnection& x) {
    xcb_connection_t* c = x.get();
    constexpr const char* kName = "_NET_NUMBER_OF_DESKTOPS";
    // The 1 means only if it exists: the atom is not created, and none comes back when nobody has
    // named it.
    auto atom = Ask(c, xcb_intern_atom(c, 1, std::strlen(kName), kName), xcb_intern_atom_reply);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return 1;
    auto property = Ask(c, xcb_get_property(c, 0, x.root(), atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                        xcb_get_property_reply);
    // Makes sure the four bytes copied below are there.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) != 4)
        return 1;
    std::uint32_t count = 0;
    std::memcpy(&count, xcb_get_property_value(property.get()), sizeof count);
    // 0 becomes 1, and 100 becomes 32.
    return count > 0 ? int(std::min<std::uint32_t>(count, kMostWorkspaces)) : 1;
}

}  // namespace x11

// The desktop on an X server's root window. The picture goes into a pixmap
// made on a second, short connection that is retained when it closes, so the
// background outlives us; the properties that name it let the next setter
// free it, and let us free the one before ours. The picture is drawn where it
// is decoded, in the short-lived decoding child, into memory shared with us
// and the server, so its pixels are copied once on their way to the pixmap.
//
// The server is spoken to through XCB (see x11/connection.h). Xlib ends the process
// when the server goes away inside XOpenDisplay, before an exit handler can
// be set, and its extension libraries read replies that never came and
// free twice on closing such a display.
#include "desktop/x11/root.h"

#include "desktop/x11/connection.h"
#include "desktop/x11/monitors.h"
#include "desktop/x11/painting.h"
#include "desktop/x11/properties.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

using namespace x11;

namespace {

// The display named by DISPLAY when the connection was opened; each change's
// own connection goes to the same server.
std::string ServerName;
std::unique_ptr<XConnection> Server;

// Hands the picture's rows to `draw`; false when there is no picture.
using PictureSource = std::function<bool(const RowsSink& draw)>;

// The previous background is freed only once ours has taken its place. A
// screen too large for the memory at hand costs the change, not the process.
bool ShowOnRoot(const Layout& layout, const PictureSource& source) try {
    const XConnection& server = *Server;
    xcb_pixmap_t previous = PreviousRootPixmap(server);
    if (!server.Synced())
        return false;
    Painting painting(ServerName, layout);
    if (!painting.Ready() || !source([&painting](const PixelRows& rows) { return painting.Draw(rows); }))
        return false;
    xcb_pixmap_t ours = painting.Finish();
    if (ours == XCB_NONE)
        return false;
    if (previous != XCB_NONE && previous != ours && IsLivePixmap(server, previous))
        xcb_kill_client(server.get(), previous);
    return server.Synced();
} catch (const std::bad_alloc&) {
    return false;
}

} // namespace

bool OpenX11Desktop() {
    CloseX11Desktop();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr)
        return false;
    auto connection = std::make_unique<XConnection>(name);
    if (!connection->Usable())
        return false;
    ServerName = name;
    Server = std::move(connection);
    return true;
}

void CloseX11Desktop() {
    Server.reset();
}

unsigned long X11RootWindow() {
    return Server ? Server->root() : 0;
}

// A desktop other than the root asks too, with no connection open for the
// change: one is made for the question alone.
bool X11LargestMonitorSize(int* width, int* height) {
    std::unique_ptr<XConnection> asked;
    const char* name = std::getenv("DISPLAY");
    if ((!Server || Server->Lost()) && name != nullptr)
        asked = std::make_unique<XConnection>(name);
    const XConnection* connection = asked ? asked.get() : Server.get();
    if (connection == nullptr || !connection->Usable())
        return false;
    Rect screen = LargestMonitor(ReadLayout(*connection));
    *width = screen.width;
    *height = screen.height;
    return screen.width > 0 && screen.height > 0;
}

bool ShowPictureFileOnX11Root(const char* hostPath) {
    if (!Server || Server->Lost())
        return false;
    Layout layout = ReadLayout(*Server);
    Rect screen = LargestMonitor(layout);
    return ShowOnRoot(layout, [&](const RowsSink& draw) {
        return DecodePictureFileInto(hostPath, screen.width, screen.height, draw);
    });
}

bool ShowRowsOnX11Root(const PictureSource& source) {
    if (!Server || Server->Lost())
        return false;
    return ShowOnRoot(ReadLayout(*Server), source);
}

namespace {

// Connects for the change at hand; the anchor block's end closes it.
bool Answers() {
    return (Server && !Server->Lost()) || OpenX11Desktop();
}

bool Show(const std::string& hostPath) {
    return ShowPictureFileOnX11Root(hostPath.c_str());
}

}  // namespace

const HostDesktop kX11RootDesktop = {Answers, Show};

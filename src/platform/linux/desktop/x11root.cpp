// The desktop on an X server's root window. The picture goes into a pixmap
// made on a second, short connection that is retained when it closes, so the
// background outlives us; the properties that name it let the next setter
// free it, and let us free the one before ours. The picture is drawn where it
// is decoded, in the short-lived decoding child, into memory shared with us
// and the server, so its pixels are copied once on their way to the pixmap.
//
// The server is spoken to through XCB, which reports a lost or refusing
// server on the connection and leaves the rest to us. Xlib ends the process
// when the server goes away inside XOpenDisplay, before an exit handler can
// be set, and its extension libraries read replies that never came and
// free twice on closing such a display.
#include "desktop/x11root.h"

#include "desktop/x11_connection.h"
#include "desktop/x11_monitors.h"
#include "desktop/x11_painting.h"
#include "desktop/x11_properties.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace x11;

namespace {

// The display named by DISPLAY when the desktop was opened; each change's
// own connection goes to the same server.
std::string DesktopName;
std::unique_ptr<XConnection> Desktop;

bool IsWhole(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height);
}

// Hands the picture's rows to `draw`; false when there is no picture.
using PictureSource = std::function<bool(const RowsSink& draw)>;

// The previous background is freed only once ours has taken its place. A
// screen too large for the memory at hand costs the change, not the process.
bool ShowOnRoot(const Layout& layout, const PictureSource& source) try {
    const XConnection& desktop = *Desktop;
    xcb_pixmap_t previous = PreviousRootPixmap(desktop);
    if (!desktop.Synced())
        return false;
    Painting painting(DesktopName, layout);
    if (!painting.Ready() || !source([&painting](const PixelRows& rows) { return painting.Draw(rows); }))
        return false;
    xcb_pixmap_t ours = painting.Finish();
    if (ours == XCB_NONE)
        return false;
    if (previous != XCB_NONE && previous != ours && IsLivePixmap(desktop, previous))
        xcb_kill_client(desktop.get(), previous);
    return desktop.Synced();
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
    DesktopName = name;
    Desktop = std::move(connection);
    return true;
}

void CloseX11Desktop() {
    Desktop.reset();
}

unsigned long X11RootWindow() {
    return Desktop ? Desktop->root() : 0;
}

bool X11LargestMonitorSize(int* width, int* height) {
    if (!Desktop || Desktop->Lost())
        return false;
    Rect screen = LargestMonitor(ReadLayout(*Desktop));
    *width = screen.width;
    *height = screen.height;
    return screen.width > 0 && screen.height > 0;
}

bool ShowPictureFileOnX11Root(const char* hostPath) {
    if (!Desktop || Desktop->Lost())
        return false;
    Layout layout = ReadLayout(*Desktop);
    Rect screen = LargestMonitor(layout);
    return ShowOnRoot(layout, [&](const RowsSink& draw) {
        return DecodePictureFileInto(hostPath, screen.width, screen.height, draw);
    });
}

bool ShowPictureOnX11Root(const Picture& picture) {
    if (!Desktop || Desktop->Lost() || !IsWhole(picture))
        return false;
    return ShowOnRoot(ReadLayout(*Desktop), [&picture](const RowsSink& draw) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(picture.pixels.size() * 3);
        for (std::uint32_t pixel : picture.pixels)
            bytes.insert(bytes.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
        return draw({picture.width, picture.height, 3, std::ptrdiff_t(picture.width) * 3, bytes.data()});
    });
}

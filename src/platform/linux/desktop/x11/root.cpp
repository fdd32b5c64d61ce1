// The desktop on an X server's root window. The picture goes into a pixmap
// of a second connection, the setter's, kept from change to change and
// retained when it closes, so the background outlives us; the properties
// that name it let the next setter free it, and let us free the one before
// ours. The picture is drawn where it is decoded, in the short-lived
// decoding child, into memory shared with us and the server, the pixmap
// itself where the server allows, so no pixel is copied on its way there.
//
// The server is spoken to through XCB, which reports a lost or refusing
// server on the connection and leaves the rest to us. Xlib ends the process
// when the server goes away inside XOpenDisplay, before an exit handler can
// be set, and its extension libraries read replies that never came and
// free twice on closing such a display.
#include "desktop/x11/root.h"

#include "desktop/x11/connection.h"
#include "desktop/x11/monitors.h"
#include "desktop/x11/painting.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace x11;

namespace {

// The display named by DISPLAY when the desktop was opened.
std::string DesktopName;
std::unique_ptr<XConnection> Desktop;

// The setter outlives the desktop, which each change opens and closes: it
// is kept until DISPLAY names another server, or the process ends. It then
// leaves the server our background alone; a child that inherited it leaves
// its connection to the parent.
struct KeptSetter {
    ~KeptSetter() {
        if (owner != getpid())
            (void)painting.release();
    }
    std::unique_ptr<Painting> painting;
    std::string display;
    pid_t owner = 0;
};
KeptSetter Setter;

bool IsWhole(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height);
}

// Hands the picture's rows, for the layout, to `draw`; false when there is
// no picture.
using PictureSource = std::function<bool(const Layout& layout, const RowsSink& draw)>;

// The kept setter ready for a change; a new one where another setter ended
// the kept one's connection, freeing what it retained.
Painting* ReadySetter() {
    std::unique_ptr<Painting>& kept = Setter.painting;
    if (kept && (Setter.display != DesktopName || !kept->Prepare()))
        kept.reset();
    if (!kept) {
        kept = std::make_unique<Painting>(DesktopName);
        Setter.display = DesktopName;
        Setter.owner = getpid();
        if (!kept->Prepare())
            kept.reset();
    }
    return kept.get();
}

// A screen too large for the memory at hand costs the change, not the
// process.
bool ShowOnRoot(const PictureSource& source) try {
    Painting* painting = ReadySetter();
    return painting != nullptr &&
           source(painting->layout(), [painting](const PixelRows& rows) { return painting->Draw(rows); }) &&
           painting->Finish();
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

bool ShowPictureFileOnX11Root(const char* hostPath) {
    if (!Desktop || Desktop->Lost())
        return false;
    return ShowOnRoot([hostPath](const Layout& layout, const RowsSink& draw) {
        Rect screen = LargestMonitor(layout);
        return DecodePictureFileInto(hostPath, screen.width, screen.height, draw);
    });
}

bool ShowPictureOnX11Root(const Picture& picture) {
    if (!Desktop || Desktop->Lost() || !IsWhole(picture))
        return false;
    return ShowOnRoot([&picture](const Layout&, const RowsSink& draw) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(picture.pixels.size() * 3);
        for (std::uint32_t pixel : picture.pixels)
            bytes.insert(bytes.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
        return draw({picture.width, picture.height, 3, std::ptrdiff_t(picture.width) * 3, bytes.data()});
    });
}

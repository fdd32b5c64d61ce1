// The desktop on an X server's root window. The picture goes into a pixmap
// of a second connection, the setter's, kept from change to change and
// retained when it closes, so the background outlives us; the properties
// that name it let the next setter free it, and let us free the one before
// ours. The picture is drawn into memory shared with the server, which the
// server copies into a pixmap of the picture's own (see x11/painting.h): a
// picture whose rows lie in its file as they are shown is read and drawn
// here, by our own code alone, with no process to start; any other is drawn
// where it is decoded, in the short-lived decoding child.
//
// The server is spoken to through XCB (see x11/connection.h). Xlib ends the process
// when the server goes away inside XOpenDisplay, before an exit handler can
// be set, and its extension libraries read replies that never came and
// free twice on closing such a display.
#include "desktop/x11/root.h"

#include "change_report.h"
#include "desktop/x11/connection.h"
#include "desktop/x11/deadline.h"
#include "desktop/x11/monitors.h"
#include "desktop/x11/painting.h"
#include "picture/plain_picture.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

using namespace x11;

namespace {

// The display named by DISPLAY when the connection was opened.
std::string ServerName;
std::unique_ptr<XConnection> Server;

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

// Draws the picture with the painting; false when there is no picture.
using PictureSource = std::function<bool(Painting& painting)>;

RowsSink DrawingWith(Painting& painting) {
    return [&painting](const PixelRows& rows) { return painting.Draw(rows); };
}

// The kept setter ready for a change; a new one where another setter ended
// the kept one's connection, freeing what it retained. A server that
// stopped answering costs the change one wait, not a second one for a new
// connection.
Painting* ReadySetter() {
    std::unique_ptr<Painting>& kept = Setter.painting;
    if (kept && (Setter.display != ServerName || !kept->Prepare())) {
        bool hung = kept->Hung();
        kept.reset();
        if (hung)
            return nullptr;
    }
    if (!kept) {
        kept = std::make_unique<Painting>(ServerName);
        Setter.display = ServerName;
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
    return painting != nullptr && source(*painting) && painting->Finish();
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
namespace {

// The open connection, or else one made into `asked`; none when no server
// answers.
const XConnection* ConnectionToAsk(std::unique_ptr<XConnection>* asked) {
    const char* name = std::getenv("DISPLAY");
    if ((!Server || Server->Lost()) && name != nullptr)
        *asked = std::make_unique<XConnection>(name);
    const XConnection* connection = *asked ? asked->get() : Server.get();
    return connection != nullptr && connection->Usable() ? connection : nullptr;
}

} // namespace

bool X11LargestMonitorSize(int* width, int* height) {
    std::unique_ptr<XConnection> asked;
    const XConnection* connection = ConnectionToAsk(&asked);
    if (connection == nullptr)
        return false;
    ServerDeadline deadline(*connection);
    Rect screen = LargestMonitor(ReadLayout(*connection, AskLayout(*connection, HasRandrMonitors(*connection))));
    *width = screen.width;
    *height = screen.height;
    return screen.width > 0 && screen.height > 0;
}

bool X11MonitorsAndWorkspaces(X11Workspaces* found) {
    std::unique_ptr<XConnection> asked;
    const XConnection* connection = ConnectionToAsk(&asked);
    if (connection == nullptr)
        return false;
    found->monitors = MonitorOutputNames(*connection, HasRandrMonitors(*connection));
    found->workspaces = WorkspaceCount(*connection);
    return !connection->Lost();
}

bool ShowPictureFileOnX11Root(const char* hostPath) {
    if (!Server || Server->Lost())
        return false;
    PlainPicture plain;
    if (plain.Open(hostPath))
        return ShowOnRoot([&plain](Painting& painting) { return painting.Draw(plain); });
    return ShowOnRoot([hostPath](Painting& painting) {
        Rect screen = LargestMonitor(painting.layout());
        if (DecodePictureFileInto(hostPath, screen.width, screen.height, DrawingWith(painting)))
            return true;
        if (!PictureTrouble().empty())
            NoteChangeFailure("the picture \"" + std::string(hostPath) + "\" cannot be read: " + PictureTrouble());
        return false;
    });
}

bool ShowRowsOnX11Root(const std::function<bool(const RowsSink& draw)>& source) {
    if (!Server || Server->Lost())
        return false;
    return ShowOnRoot([&source](Painting& painting) { return source(DrawingWith(painting)); });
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

/*
 * Tells the largest monitor's size, or the monitors' output names and the workspace count, to
 * callers that need no painting. Each function picks a connection through ConnectionToAsk, sets a
 * deadline on it and only then asks.
 */
#include "desktop/x11/screens.h"

#include "desktop/x11/connection.h"
#include "desktop/x11/deadline.h"
#include "desktop/x11/kept_root.h"
#include "desktop/x11/monitors.h"

#include <cstdlib>
#include <memory>

using namespace x11;

namespace {

// The kept connection, or else one made into `asked`, which the question's
// end closes: a desktop other than the root keeps no connection. None when
// no server answers.
const XConnection* ConnectionToAsk(std::unique_ptr<XConnection>* asked) {
    // This one belongs to KeptX11Root, so `asked` stays empty and nothing is closed afterwards.
    if (const XConnection* kept = KeptX11Root().Kept())
        return kept;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr)
        return nullptr;
    *asked = std::make_unique<XConnection>(name);
    return (*asked)->Usable() ? asked->get() : nullptr;
}

}  // namespace

bool X11LargestMonitorSize(int* width, int* height) {
    std::unique_ptr<XConnection> asked;
    const XConnection* connection = ConnectionToAsk(&asked);
    if (connection == nullptr)
        return false;
    // Declared after `asked`, so it is destroyed while the connection it refers to still exists.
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
    ServerDeadline deadline(*connection);
    found->monitors = MonitorOutputNames(*connection, HasRandrMonitors(*connection));
    found->workspaces = WorkspaceCount(*connection);
    // No names and one workspace are also what failed questions give, so the connection's state
    // decides; `found` has been overwritten by then either way.
    return !connection->Lost();
}

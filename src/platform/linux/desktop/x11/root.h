// The X11 root window as the desktop. Its background is set the way the X
// desktop conventions expect, so that compositors, transparent terminals and
// the next wallpaper setter see it. A lost or refusing X server never ends
// the process: the call at hand fails, and once a server answers again the
// next connection works.
#pragma once

#include "desktop/host_desktop.h"
#include "picture/picture.h"

#include <functional>
#include <string>
#include <vector>

// Answers when an X server named by DISPLAY answers, connecting if no
// connection is open; shows a picture file as ShowPictureFileOnX11Root does.
extern const HostDesktop kX11RootDesktop;

// Connects to the X server named by DISPLAY, closing any earlier connection
// first. False when no server answers.
bool OpenX11Desktop();

// Closes the connection; does nothing when none is open.
void CloseX11Desktop();

// The root window of the open connection; 0 when none is open.
unsigned long X11RootWindow();

// The size of the largest monitor of the X server named by DISPLAY, asked
// on the open connection or one made for the question; false when no server
// answers.
bool X11LargestMonitorSize(int* width, int* height);

// What a desktop that keeps its background per monitor and workspace names
// them by: the RandR name of each monitor's first output, and the number of
// workspaces.
struct X11Workspaces {
    std::vector<std::string> monitors;
    int workspaces = 1;
};

// The monitors and workspaces of the X server named by DISPLAY, asked as
// X11LargestMonitorSize asks; false when no server answers.
bool X11MonitorsAndWorkspaces(X11Workspaces* found);

// Shows the picture file at `hostPath` on the root: every monitor is filled,
// aspect kept, centred, the overflow cropped. False when there is no
// connection, the file cannot be shown or the server fails us; the
// background is then left as it was wherever the server still allows.
bool ShowPictureFileOnX11Root(const char* hostPath);

// The same for rows from elsewhere: `source` hands a picture's rows to
// `draw` and gives back what it gave, or false when it has none.
bool ShowRowsOnX11Root(const std::function<bool(const RowsSink& draw)>& source);

// The screen of the X server DISPLAY names, for desktops that want its size
// or its monitors' names: asked on the X root's kept connection when there
// is one, else on one made for the question alone.
#pragma once

#include <string>
#include <vector>

// The size of the largest monitor; false when no server answers.
bool X11LargestMonitorSize(int* width, int* height);

// What a desktop that keeps its background per monitor and workspace names
// them by: the RandR name of each monitor's first output, and the number of
// workspaces.
struct X11Workspaces {
    std::vector<std::string> monitors;
    int workspaces = 1;
};

// The monitors and workspaces; false when no server answers.
bool X11MonitorsAndWorkspaces(X11Workspaces* found);

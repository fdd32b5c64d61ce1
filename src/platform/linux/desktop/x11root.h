// The X11 root window as the desktop. Its background is set the way the X
// desktop conventions expect, so that compositors, transparent terminals and
// the next wallpaper setter see it. A lost or refusing X server never ends
// the process: the call at hand fails, and once a server answers again the
// next connection works.
#pragma once

#include "picture/picture.h"

// Connects to the X server named by DISPLAY, closing any earlier connection
// first. False when no server answers.
bool OpenX11Desktop();

// Closes the connection; does nothing when none is open.
void CloseX11Desktop();

// The root window of the open connection; 0 when none is open.
unsigned long X11RootWindow();

// The size of the largest monitor of the open connection; false when none
// is open.
bool X11LargestMonitorSize(int* width, int* height);

// Shows the picture file at `hostPath` on the root: every monitor is filled,
// aspect kept, centred, the overflow cropped. False when there is no
// connection, the file cannot be shown or the server fails us; the
// background is then left as it was wherever the server still allows.
bool ShowPictureFileOnX11Root(const char* hostPath);

// The same for a picture already decoded.
bool ShowPictureOnX11Root(const Picture& picture);

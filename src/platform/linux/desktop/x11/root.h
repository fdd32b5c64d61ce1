// The X11 root window as the desktop. Its background is set the way the X
// desktop conventions expect, so that compositors, transparent terminals and
// the next wallpaper setter see it. A lost or refusing X server never ends
// the process: the call at hand fails, and once a server answers again the
// next connection works.
#pragma once

#include "desktop/host_desktop.h"

// Answers while the connection kept from the change before is still there
// and DISPLAY names its server, or else when a new one to that server
// answers; shows a picture file on every monitor, filled, aspect kept,
// centred, the overflow cropped.
extern const HostDesktop kX11RootDesktop;

// The desktops set by one program of their own given the picture's path:
// KDE Plasma through plasma-apply-wallpaperimage (every desktop of its
// shell), LXQt through pcmanfm-qt, which draws its desktop (zoomed).
#pragma once

#include "desktop/host_desktop.h"

// Each answers when its program is installed, and shows a picture by running
// the program with the picture's path as one argument of its own (true when
// it succeeds in time).
extern const HostDesktop kKdeDesktop;
extern const HostDesktop kLxqtDesktop;

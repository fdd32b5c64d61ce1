// Kelvane's own background on Wayland compositors that offer wlroots' layer
// shell (sway, Hyprland, niri, river, labwc, Wayfire, COSMIC, phoc...): a
// holder process of ours puts the picture on the background layer of every
// output and keeps it there, after Kelvane has ended too.
#pragma once

#include "desktop/host_desktop.h"

// True when WAYLAND_DISPLAY is set: the session's X server, if any, is
// Xwayland, whose root window no one sees.
bool InWaylandSession();

// Answers when the compositor lists the layer shell among its globals and
// the holder program is installed. Shows the picture in the running holder;
// where none answers, or one of another version, starts a new one, which
// ends the one before once its own picture is up on every output.
extern const HostDesktop kLayerShellDesktop;

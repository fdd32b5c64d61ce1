// Xfce: the xfce4-desktop channel of xfconf, through xfconf-query.
#pragma once

#include "desktop/host_desktop.h"

// Answers when xfconf-query is installed. Showing sets every last-image
// property of the channel (one per monitor and workspace) to the picture,
// with its image-style set to zoom first; false when the channel has no
// last-image property or any setting fails.
extern const HostDesktop kXfceDesktop;

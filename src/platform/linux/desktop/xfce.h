// Xfce: the xfce4-desktop channel of xfconf, through xfconf-query.
#pragma once

#include "desktop/host_desktop.h"

// Answers when xfconf-query is installed. Showing sets every last-image
// property of the channel, and the one xfdesktop reads for each monitor and
// workspace of the X server (made where the channel lacks it), to the
// picture, with its image-style set to zoom first; false when there is no
// such property or any setting fails.
extern const HostDesktop kXfceDesktop;

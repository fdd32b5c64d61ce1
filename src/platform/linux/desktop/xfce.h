// Xfce: the xfce4-desktop channel of xfconf, through xfconf-query.
#pragma once

#include <string>

// True when xfconf-query is installed.
bool XfceDesktopAnswers();

// Sets every last-image property of the channel (one per monitor and
// workspace) to the picture, with its image-style set to zoom first. False
// when the channel has no last-image property or any setting fails.
bool SetXfceBackground(const std::string& hostPath);

// The desktops set by one program of their own given the picture's path:
// KDE Plasma through plasma-apply-wallpaperimage (every desktop of its
// shell), LXQt through pcmanfm-qt, which draws its desktop (zoomed).
#pragma once

#include <string>

enum class HelperDesktop { Kde, Lxqt };

// True when the desktop's program is installed.
bool DesktopAnswers(HelperDesktop desktop);

// Runs the desktop's program with the picture's path as one argument of
// its own; true when it succeeds in time.
bool SetDesktopBackground(HelperDesktop desktop, const std::string& hostPath);

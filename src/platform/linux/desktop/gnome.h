// GNOME and the desktops that share its background settings (Ubuntu,
// Budgie, Unity, Pantheon): org.gnome.desktop.background.
#pragma once

#include <string>

// True when the GNOME background schema is installed.
bool GnomeDesktopAnswers();

// Sets picture-uri and, where the schema has them, picture-uri-dark (the
// picture for the dark style) and picture-options.
bool SetGnomeBackground(const std::string& hostPath);

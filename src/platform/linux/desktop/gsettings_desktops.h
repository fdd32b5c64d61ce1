// The desktops that keep their background in GSettings, each in a schema of
// its own: GNOME and those that share its settings (Ubuntu, Budgie, Unity,
// Pantheon) in org.gnome.desktop.background, Cinnamon in
// org.cinnamon.desktop.background, MATE in org.mate.background.
#pragma once

#include "desktop/host_desktop.h"

// Each answers when its schema is installed with its picture key and the
// settings backend can keep a change. Showing sets the picture key (a
// file:// URI; MATE's a path, so a path that is not UTF-8 fails there) and,
// where the schema has them, the picture for the dark style and the picture
// option zoom.
extern const HostDesktop kGnomeDesktop;
extern const HostDesktop kCinnamonDesktop;
extern const HostDesktop kMateDesktop;

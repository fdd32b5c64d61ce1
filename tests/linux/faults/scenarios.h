// The scenarios the host calls are swept over, each a real use of one part
// of the Linux layer.
#pragma once

#include "host_sweep.h"

namespace scenarios {

// A file search over a real folder through a path of other case, and a
// write and a handle query on a real file.
extern const hostsweep::Scenario kFiles;
// The screen and keyboard calls on a pseudo-terminal that is the run's
// controlling terminal, ending with the tidy-up of the process's end.
extern const hostsweep::Scenario kConsole;
// Changes through OS2_DESKTOP_COMMAND's real helper program.
extern const hostsweep::Scenario kCommandDesktop;
// Changes through a stand-in xfconf-query, whose output is read.
extern const hostsweep::Scenario kXfceDesktop;
// Changes handed off to KDE Plasma through a stand-in
// plasma-apply-wallpaperimage, then what the state folder holds.
extern const hostsweep::Scenario kHelperDesktop;
// The same after a Kelvane that died mid-change, with a desktop that
// refuses the first change.
extern const hostsweep::Scenario kHelperAfterACrash;
// The same for LXQt through a stand-in pcmanfm-qt, each picture filled to
// the screen of a virtual X server.
extern const hostsweep::Scenario kLxqtDesktop;
// Changes handed off to GNOME through GLib's keyfile backend, then what the
// state folder holds.
extern const hostsweep::Scenario kGnomeKeyfileDesktop;
// Changes over sway's IPC, against a socket the run serves.
extern const hostsweep::Scenario kSwayDesktop;
// Changes of the X root on a virtual X server: pictures whose rows are read
// from their file in the process, and pictures decoded in the decoding
// child (RLE8, OS/2 2.x RLE24).
extern const hostsweep::Scenario kX11RootPlain;
extern const hostsweep::Scenario kX11RootDecoded;
// Changes through Kelvane's own background on headless sway: the first,
// which starts the holder; two shown in a running holder; a holder that
// takes over from one of another version; an output added after the
// holder started. Only Kelvane's side of the holder fails.
extern const hostsweep::Scenario kHolderStarted;
extern const hostsweep::Scenario kHolderShownInRunning;
extern const hostsweep::Scenario kHolderTakesOver;
extern const hostsweep::Scenario kHolderOutputAdded;

}  // namespace scenarios

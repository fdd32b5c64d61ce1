// sway and the wlroots compositors that speak its IPC.
#pragma once

#include "desktop/host_desktop.h"

// Answers when the compositor's IPC socket (SWAYSOCK) takes a connection.
// Shows the picture on every output, filling it, aspect kept. sway runs a
// background's path through shell-style word expansion, where a file name
// could run commands or split the command, so it is handed a link with a
// plain name, in a private folder of ours, that points at the picture.
extern const HostDesktop kSwayDesktop;

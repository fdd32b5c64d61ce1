// sway's IPC: commands over the Unix socket that SWAYSOCK names, in sway's
// binary framing ("i3-ipc", payload length, message type, payload). Other
// wlroots compositors speak it too.
#pragma once

#include <string_view>

// True when the socket takes a connection.
bool SwayIpcAnswers();

// Runs `command` (sway's command syntax) as one RUN_COMMAND message. True
// when the compositor answers within a few seconds that it succeeded.
bool RunSwayCommand(std::string_view command);

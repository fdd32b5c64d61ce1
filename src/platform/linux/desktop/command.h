// The command desktop: a command of the user's own, named by
// OS2_DESKTOP_COMMAND, that sets the host desktop's background when given the
// picture's host path as its last argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/host_desktop.h"

// Answers when OS2_DESKTOP_COMMAND is set and not empty. Showing runs the
// command's words with the picture's path as one more argument, never
// through a shell; true when the command exits with status 0 within a few
// seconds, and one still running then is left to finish on its own.
extern const HostDesktop kCommandDesktop;

// Splits a command's text into words as a POSIX shell splits them: blanks
// (space, tab, line feed) separate words; '...' keeps everything literally;
// "..." keeps everything but a backslash before $ ` " \ or a line feed; a
// backslash elsewhere keeps the next character; a backslash before a line
// feed joins the lines. Nothing is expanded and there are no operators: $,
// `, ;, |, > and the like are plain characters. False on an unterminated
// quote or a trailing backslash.
bool SplitCommandWords(std::string_view text, std::vector<std::string>* words);

// The two names the picture handed to a desktop takes turns under in our
// state folder. A desktop ignores a setting set to the value it has, so each
// change writes whichever name the desktop does not show now; once the
// desktop takes it, the other file goes. A change that fails leaves both,
// and the next one writes the same name again. Which name is shown is read
// from the folder at each change, under a lock on it, so that two processes
// of the user's take turns. Only files of our own naming are ever replaced
// or removed, and only when they are ours: anything else under those names
// fails the change.
#pragma once

#include <functional>
#include <string>

#include "desktop/handoff/state_folder.h"

// Fills the new file `fd`, at `path`; false, the reason noted, when it
// cannot.
using WriteNewFile = std::function<bool(int fd, const std::string& path)>;

// Hands the file at `path` to the desktop; false when it is not taken.
using ShowPath = std::function<bool(const std::string& path)>;

// One change in `folder`: a new file filled by `write` takes the name the
// desktop does not show, and its path goes to `show`. False, the reason
// noted, when the change fails at any step. The folder stays locked until
// `folder` is closed.
bool ShowUnderOtherName(const StateFolder& folder, const WriteNewFile& write, const ShowPath& show);

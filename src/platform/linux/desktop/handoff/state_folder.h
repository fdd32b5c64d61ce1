// Kelvane's own folder among the user's state files: $XDG_STATE_HOME/kelvane,
// by default ~/.local/state/kelvane. What is kept there outlives the session,
// unlike the runtime folder, which goes at logout, and no settings panel
// lists or deletes it, as GNOME's does with ~/.local/share/backgrounds.
#pragma once

#include <string>

#include "base/unique_fd.h"

struct StateFolder {
    UniqueFd fd;       // the folder itself, opened
    std::string path;  // its absolute path, for the programs we hand files to
};

// Opens the folder, making it (mode 0700) and the state folder above it when
// missing. False when it is not a folder of ours alone: a link, a folder of
// another user or one others may write to, where a stranger could have put
// files under the names we use.
bool OpenStateFolder(StateFolder* out);

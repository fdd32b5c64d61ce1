// Starting the background holder (kelvane-background) for a change.
#pragma once

#include <string>

// The holder's path: where it is installed relative to the running
// program, or beside it, as in the build tree. Empty when neither is there.
std::string HolderProgram();

// Starts `program` for the open picture file `picture`, never through a
// shell, in a session of its own with /dev/null for its standard
// descriptors and none of ours but the picture and the pipe it answers on
// (holder_start.h), and waits a few seconds for its word that the
// picture is up on every output. One that does not say so in time is ended,
// with everything it started.
bool RunHolder(const std::string& program, int picture);

// The Unix stream sockets the tests serve and call on their own: the other
// end of what the program talks to.
#pragma once

#include <string>

// A socket listening at `path`, its type's `flags` (SOCK_NONBLOCK) added;
// -1 when it cannot be.
int ListenAt(const std::string& path, int flags = 0);

// A socket connected to the one listening at `path`; -1 when none is.
int ConnectTo(const std::string& path);

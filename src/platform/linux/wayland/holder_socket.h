// The socket by which the holder that keeps the background is reached: in
// XDG_RUNTIME_DIR, named after the display. Kelvane hands it each new
// picture as an open descriptor, never a name; a newer holder tells it to
// make way. A picture's call and its answer start with the protocol's
// version; the call to make way is the same one byte in every version, so
// that any holder can end any other.
#pragma once

#include <sys/types.h>

#include <string>

namespace holder_socket {

// A holder left running by a Kelvane of another version (the session goes
// on past an upgrade) answers a picture's call with its own version alone
// and shows nothing, and Kelvane starts a holder of its own, which ends
// that one as it ends any holder before it: once its own picture is up.
// The first version had no version byte; its holders answer a call that
// starts with one with nothing at all, which comes to the same.
constexpr char kVersion = 2;
constexpr char kPicture = 'p';  // after the version, with the picture's descriptor
constexpr char kMakeWay = 'q';  // from a newer holder, which waits for this one's end
constexpr char kShown = 'y';    // after the version: the compositor has the new picture on every output
constexpr char kRefused = 'n';  // after the version: the picture cannot be shown; the one before stays

// The socket's path for the display WAYLAND_DISPLAY names; empty without
// XDG_RUNTIME_DIR or when the path would be too long.
std::string Path();

// A socket connected to the one at `path`, without blocking: a holder that
// hangs with its queue full refuses at once. -1 when none listens there.
int Connect(const std::string& path);

// True when the process at the other end of the connected Unix socket `fd`
// runs as our user; `pid` gets its process.
bool PeerIsUs(int fd, pid_t* pid = nullptr);

}  // namespace holder_socket

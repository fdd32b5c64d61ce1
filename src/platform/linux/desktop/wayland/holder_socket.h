// The socket by which the holder that keeps the background is reached: in
// XDG_RUNTIME_DIR, named after the display. Kelvane hands it each new
// picture as an open descriptor, never a name; a newer holder tells it to
// make way. Each call is one byte, answered by one byte or by the holder's
// end.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <string>

namespace holder_socket {

constexpr char kPicture = 'p';  // sent with the picture's descriptor
constexpr char kMakeWay = 'q';  // from a newer holder, which waits for this one's end
constexpr char kShown = 'y';    // the compositor has the new picture on every output
constexpr char kRefused = 'n';  // the picture cannot be shown; the one before stays

// The socket's path for the display WAYLAND_DISPLAY names; empty without
// XDG_RUNTIME_DIR or when the path would be too long.
std::string Path();

// `path` as a Unix socket address; false when it does not fit.
bool AddressOf(const std::string& path, sockaddr_un* address);

// A socket connected to the one at `path`, without blocking: a holder that
// hangs with its queue full refuses at once. -1 when none listens there.
int Connect(const std::string& path);

// True when the process at the other end of the connected Unix socket `fd`
// runs as our user; `pid` gets its process.
bool PeerIsUs(int fd, pid_t* pid = nullptr);

}  // namespace holder_socket

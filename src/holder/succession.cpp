#include "holder/succession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <string>

#include "wayland/holder_socket.h"
#include "base/host_calls.h"
#include "base/unix_address.h"
#include "base/word_by_deadline.h"

namespace holder {

namespace {

// The holder before reads our word and ends; its end closes the
// connection, which is how we know it has gone.
void EndPrevious(const std::string& path, wayland::Clock::time_point deadline) {
    UniqueFd fd(holder_socket::Connect(path));
    if (!fd.Valid() || host::calls.send(fd.Get(), &holder_socket::kMakeWay, 1, MSG_NOSIGNAL) != 1)
        return;
    while (ReadWordBy(fd.Get(), deadline) >= 0) {
    }
}

int Listen(const std::string& path) {
    sockaddr_un address;
    UniqueFd fd(host::calls.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    host::calls.unlink(path.c_str());
    if (!UnixAddressOf(path, &address) || !fd.Valid() ||
        host::calls.bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        host::calls.listen(fd.Get(), 16) != 0)
        return -1;
    return fd.Release();
}

}  // namespace

// Two holders starting at once take turns under a lock, so that each ends
// the one before it and none is left behind.
UniqueFd TakeOver(wayland::Clock::time_point deadline) {
    std::string path = holder_socket::Path();
    if (path.empty())
        return UniqueFd();
    UniqueFd lock(host::calls.open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.Valid())
        return UniqueFd();
    while (host::calls.flock(lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    EndPrevious(path, deadline);
    return UniqueFd(Listen(path));
}

}  // namespace holder

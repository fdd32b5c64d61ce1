/*
 * Opens stream sockets at file system paths, listening or connecting; both give a descriptor the
 * caller must close, or -1 with the half-made socket already closed.
 */
#include "unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// False when `path` does not fit: a shortened one would name another file.
bool AddressOf(const std::string& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    // A path that fills the whole array is refused too, leaving room for the zero that ends it.
    if (path.size() >= sizeof address->sun_path)
        return false;
    path.copy(address->sun_path, path.size());
    return true;
}

}  // namespace

int ListenAt(const std::string& path, int flags) {
    sockaddr_un address;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    // The path is checked before bind, so one too long leaves no file behind.
    if (fd >= 0 && AddressOf(path, &address) &&
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && AddressOf(path, &address) &&
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

/*
 * Works out the holder's socket path from the environment, connects to it and checks whose process
 * answers. The path depends only on the runtime folder and the display, so programs given the same
 * two values meet at one socket.
 */
#include "wayland/holder_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/environment.h"
#include "base/host_calls.h"
#include "base/unix_address.h"
#include "base/unique_fd.h"

namespace holder_socket {

namespace {

bool IsPlainName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// A display given as a path, or with an odd name, is told by a hash of it.
std::string DisplayTag(std::string_view display) {
    // A plain name has no slash, so the tag cannot add a folder to the path.
    if (IsPlainName(display))
        return std::string(display);
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (char c : display)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211u;
    // 64 bits make 16 hex digits, and the terminator is the 17th character.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace

std::string Path() {
    std::string_view runtime = EnvValue("XDG_RUNTIME_DIR");
    std::string_view display = EnvValue("WAYLAND_DISPLAY");
    if (!runtime.starts_with('/') || display.empty())
        return "";
    std::string path = std::string(runtime) + "/kelvane-background-" + DisplayTag(display);
    // With Linux's 108-byte sun_path the longest path kept is 102 characters: ".lock" makes it
    // 107, and the terminator fills the last byte.
    return path.size() < sizeof(sockaddr_un::sun_path) - 5 ? path : "";  // room for ".lock"
}

int Connect(const std::string& path) {
    sockaddr_un address;
    if (!UnixAddressOf(path, &address))
        return -1;
    UniqueFd fd(host::calls.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid() || host::calls.connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    // The caller must close the descriptor, which stays non-blocking.
    return fd.Release();
}

// `pid` is written only on success.
bool PeerIsUs(int fd, pid_t* pid) {
    ucred peer = {};
    socklen_t length = sizeof peer;
    if (host::calls.getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        peer.uid != geteuid())
        return false;
    if (pid != nullptr)
        *pid = peer.pid;
    return true;
}

}  // namespace holder_socket

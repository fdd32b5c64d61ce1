#include "desktop/wayland/holder/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "environment.h"
#include "unique_fd.h"

namespace holder {

namespace {

bool IsPlainName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

// A display given as a path, or with an odd name, is told by a hash of it.
std::string DisplayTag(std::string_view display) {
    if (IsPlainName(display))
        return std::string(display);
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (char c : display)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

bool AddressOf(const std::string& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The holder before sees our connection waiting and ends; its end closes
// the connection, which is how we know it has gone.
void EndPrevious(const sockaddr_un& address, wayland::Clock::time_point deadline) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid() || connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - wayland::Clock::now());
        pollfd ready = {fd.Get(), POLLIN, 0};
        int count = poll(&ready, 1, int(std::max<long long>(left.count(), 0)));
        if (count < 0 && errno == EINTR)
            continue;
        char byte;
        if (count <= 0 || read(fd.Get(), &byte, 1) <= 0)
            return;
    }
}

int Listen(const sockaddr_un& address) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    unlink(address.sun_path);
    if (!fd.Valid() || bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd.Get(), 4) != 0)
        return -1;
    return fd.Release();
}

// The socket's path for the display WAYLAND_DISPLAY names; empty without
// XDG_RUNTIME_DIR or when the path would be too long.
std::string HandoverSocketPath() {
    std::string_view runtime = EnvValue("XDG_RUNTIME_DIR");
    std::string_view display = EnvValue("WAYLAND_DISPLAY");
    if (!runtime.starts_with('/') || display.empty())
        return "";
    std::string path = std::string(runtime) + "/kelvane-background-" + DisplayTag(display);
    return path.size() < sizeof(sockaddr_un::sun_path) - 5 ? path : "";  // room for ".lock"
}

}  // namespace

// Two holders starting at once take turns under a lock, so that each ends
// the one before it and none is left behind.
bool Handover::TakeOver(wayland::Clock::time_point deadline) {
    sockaddr_un address;
    std::string path = HandoverSocketPath();
    if (!AddressOf(path, &address))
        return false;
    UniqueFd lock(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.Valid())
        return false;
    while (flock(lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    EndPrevious(address, deadline);
    listener_.Reset(Listen(address));
    return listener_.Valid();
}

}  // namespace holder

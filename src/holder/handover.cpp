#include "holder/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/wayland/holder_socket.h"
#include "base/host_calls.h"
#include "base/unique_fd.h"
#include "base/unix_address.h"
#include "base/word_by_deadline.h"

namespace holder {

namespace {

// Kelvane sends its call as soon as it is connected; one that dawdles is
// dropped, so that it holds the background up for no longer.
constexpr auto kCallTime = std::chrono::milliseconds(500);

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

// The call's bytes, and the descriptor sent with it when it is exactly one
// regular file; any other descriptors are closed.
void ReadCall(Call* call) {
    char bytes[2] = {};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec part = {bytes, sizeof bytes};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t length = host::calls.recvmsg(call->caller.Get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (length <= 0)
        return;
    std::vector<UniqueFd> sent;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                sent.emplace_back(fd);
            }
    struct stat info;
    call->makeWay = length == 1 && bytes[0] == holder_socket::kMakeWay && sent.empty();
    call->otherVersion = !call->makeWay && bytes[0] != holder_socket::kVersion;
    if (length == 2 && bytes[0] == holder_socket::kVersion && bytes[1] == holder_socket::kPicture &&
        !(message.msg_flags & MSG_CTRUNC) && sent.size() == 1 && host::calls.fstat(sent[0].Get(), &info) == 0 &&
        S_ISREG(info.st_mode))
        call->picture.Reset(sent[0].Release());
}

}  // namespace

// Two holders starting at once take turns under a lock, so that each ends
// the one before it and none is left behind.
bool Handover::TakeOver(wayland::Clock::time_point deadline) {
    std::string path = holder_socket::Path();
    if (path.empty())
        return false;
    UniqueFd lock(host::calls.open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.Valid())
        return false;
    while (host::calls.flock(lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    EndPrevious(path, deadline);
    listener_.Reset(Listen(path));
    return listener_.Valid();
}

Call Handover::Answer() {
    Call call;
    call.caller.Reset(host::calls.accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!call.caller.Valid() || !holder_socket::PeerIsUs(call.caller.Get()))
        return Call();
    pollfd ready = {call.caller.Get(), POLLIN, 0};
    while (host::calls.poll(&ready, 1, int(kCallTime.count())) < 0 && errno == EINTR) {
    }
    if (ready.revents & POLLIN)
        ReadCall(&call);
    return call;
}

}  // namespace holder

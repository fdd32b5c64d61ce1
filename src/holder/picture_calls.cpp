#include "holder/picture_calls.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "wayland/holder_socket.h"
#include "base/host_calls.h"

namespace holder {

namespace {

// Kelvane sends its call as soon as it is connected; one that dawdles is
// dropped, so that it holds the background up for no longer.
constexpr auto kCallTime = std::chrono::milliseconds(500);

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

Call PictureCalls::Answer() {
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

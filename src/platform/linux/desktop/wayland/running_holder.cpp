#include "desktop/wayland/running_holder.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "wayland/holder_socket.h"
#include "base/host_calls.h"
#include "base/unique_fd.h"
#include "base/word_by_deadline.h"

namespace {

// As long as a new holder is given: the picture is decoded and drawn the
// same way.
constexpr auto kAnswerTime = std::chrono::seconds(5);

bool SendPicture(int socket, int picture) {
    char call[] = {holder_socket::kVersion, holder_socket::kPicture};
    iovec part = {call, sizeof call};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &picture, sizeof picture);
    return host::calls.sendmsg(socket, &message, MSG_NOSIGNAL) == sizeof call;
}

// The holder leads a process group of its own, with its decoding child.
void EndHung(pid_t holder) {
    pid_t group = host::calls.getpgid(holder);
    host::calls.kill(group > 1 && group != getpgrp() ? -group : holder, SIGKILL);
}

}  // namespace

HolderAnswer ShowInRunningHolder(int picture) {
    UniqueFd socket(holder_socket::Connect(holder_socket::Path()));
    pid_t holder = 0;
    if (!socket.Valid() || !holder_socket::PeerIsUs(socket.Get(), &holder) || !SendPicture(socket.Get(), picture))
        return HolderAnswer::kNoHolder;
    // A holder of another version is no holder here; the new one ends it.
    auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    int version = ReadWordBy(socket.Get(), deadline);
    int word = version == holder_socket::kVersion ? ReadWordBy(socket.Get(), deadline) : kNoWordEnded;
    if (version == kNoWordLate || word == kNoWordLate)
        EndHung(holder);
    if (word == holder_socket::kShown)
        return HolderAnswer::kShown;
    return word == holder_socket::kRefused ? HolderAnswer::kRefused : HolderAnswer::kNoHolder;
}

bool HolderRuns() {
    UniqueFd socket(holder_socket::Connect(holder_socket::Path()));
    return socket.Valid() && holder_socket::PeerIsUs(socket.Get(), nullptr);
}

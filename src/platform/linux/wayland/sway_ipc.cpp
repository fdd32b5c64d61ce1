#include "sway_ipc.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/environment.h"
#include "base/host_calls.h"
#include "base/unix_address.h"

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kEventBit = 0x80000000u;
constexpr std::size_t kHeaderSize = sizeof kMagic + 2 * sizeof(std::uint32_t);
// A reply to one command is a few dozen bytes, an error message more; a
// workspace event carries the workspace's tree.
constexpr std::uint32_t kLargestReply = 1 << 16;
constexpr std::uint32_t kLargestEvent = 1 << 22;
// Long enough for a compositor busy with other clients, short enough that a
// hung one cannot freeze the rotation.
constexpr time_t kAnswerSeconds = 5;

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        ssize_t length = host::calls.send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return false;
        sent += static_cast<std::size_t>(length);
    }
    return true;
}

bool ReceiveAll(int fd, char* bytes, std::size_t size) {
    for (std::size_t received = 0; received < size;) {
        ssize_t length = host::calls.recv(fd, bytes + received, size - received, 0);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return false;
        received += static_cast<std::size_t>(length);
    }
    return true;
}

// A connection to the socket at `path`, with the deadlines for sending and
// answering; -1 with errno set when none listens there.
int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!UnixAddressOf(path, &address))
        return -1;
    UniqueFd fd(host::calls.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return -1;
    timeval limit = {kAnswerSeconds, 0};
    host::calls.setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    host::calls.setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (host::calls.connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;  // for the caller, past the close
        fd.Reset();
        errno = error;
        return -1;
    }
    return fd.Release();
}

// The process at the other end of `fd`, when it runs as our user; 0 if not.
pid_t PeerOf(int fd) {
    ucred peer = {};
    socklen_t length = sizeof peer;
    if (host::calls.getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        peer.uid != geteuid())
        return 0;
    return peer.pid;
}

// The sway on our Wayland display, reached by the socket it made for itself.
int ConnectToDisplaysSway() {
    std::string runtime(EnvValue("XDG_RUNTIME_DIR"));
    std::string display(EnvValue("WAYLAND_DISPLAY"));
    if (!runtime.starts_with('/') || display.empty())
        return -1;
    UniqueFd compositor(ConnectTo(display.starts_with('/') ? display : runtime + "/" + display));
    pid_t pid = compositor.Valid() ? PeerOf(compositor.Get()) : 0;
    if (pid <= 0)
        return -1;
    UniqueFd sway(ConnectTo(runtime + "/sway-ipc." + std::to_string(geteuid()) + "." + std::to_string(pid) + ".sock"));
    return sway.Valid() && PeerOf(sway.Get()) == pid ? sway.Release() : -1;
}

int Connect() {
    const char* path = std::getenv("SWAYSOCK");
    if (path == nullptr || *path == '\0')
        return -1;
    int fd = ConnectTo(path);
    if (fd < 0 && (errno == ENOENT || errno == ECONNREFUSED))
        fd = ConnectToDisplaysSway();
    return fd;
}

void AppendNumber(std::uint32_t number, std::string* bytes) {
    bytes->append(reinterpret_cast<const char*>(&number), sizeof number);
}

std::uint32_t NumberAt(const char* bytes) {
    std::uint32_t number;
    std::memcpy(&number, bytes, sizeof number);
    return number;
}

// The framing uses the machine's own byte order.
std::string Message(std::uint32_t type, std::string_view payload) {
    std::string bytes(kMagic, sizeof kMagic);
    AppendNumber(static_cast<std::uint32_t>(payload.size()), &bytes);
    AppendNumber(type, &bytes);
    bytes.append(payload);
    return bytes;
}

bool ReceiveMessage(int fd, std::uint32_t* type, std::string* payload) {
    char header[kHeaderSize];
    if (!ReceiveAll(fd, header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return false;
    std::uint32_t length = NumberAt(header + sizeof kMagic);
    *type = NumberAt(header + sizeof kMagic + sizeof(std::uint32_t));
    if (length > ((*type & kEventBit) ? kLargestEvent : kLargestReply))
        return false;
    payload->resize(length);
    return ReceiveAll(fd, payload->data(), length);
}

bool ReceiveReply(int fd, std::uint32_t type, std::string* payload) {
    std::uint32_t received = 0;
    return ReceiveMessage(fd, &received, payload) && received == type;
}

std::string WithoutSpaces(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    return text;
}

// One command's reply is [{"success": true}], however it is spaced; a
// failure carries "success": false and an error.
bool ReportsSuccess(std::string payload) {
    return WithoutSpaces(std::move(payload)) == R"([{"success":true}])";
}

}  // namespace

bool SwayIpcAnswers() {
    return UniqueFd(Connect()).Valid();
}

bool RunSwayCommand(std::string_view command) {
    UniqueFd connection(Connect());
    std::string reply;
    return connection.Valid() && SendAll(connection.Get(), Message(kRunCommand, command)) &&
           ReceiveReply(connection.Get(), kRunCommand, &reply) && ReportsSuccess(std::move(reply));
}

SwayEvents::SwayEvents(std::initializer_list<std::string_view> names) : fd_(Connect()) {
    bool taken = false;
    for (std::string_view name : names) {
        std::string reply;
        if (!fd_.Valid() || !SendAll(fd_.Get(), Message(kSubscribe, "[\"" + std::string(name) + "\"]")) ||
            !AwaitReply(kSubscribe, &reply))
            break;
        taken = taken || WithoutSpaces(reply) == R"({"success":true})";
    }
    if (!taken)
        fd_.Reset();
}

bool SwayEvents::Read(Event* event) {
    if (fd_.Valid() && ReceiveMessage(fd_.Get(), &event->type, &event->payload) && (event->type & kEventBit)) {
        event->type &= ~kEventBit;
        return true;
    }
    fd_.Reset();
    return false;
}

bool SwayEvents::Run(std::string_view command) {
    std::string reply;
    if (!fd_.Valid() || !SendAll(fd_.Get(), Message(kRunCommand, command)) || !AwaitReply(kRunCommand, &reply))
        return false;
    return ReportsSuccess(std::move(reply));
}

// Events come between a request and its reply.
bool SwayEvents::AwaitReply(std::uint32_t type, std::string* payload) {
    std::uint32_t received = 0;
    do {
        if (!ReceiveMessage(fd_.Get(), &received, payload)) {
            fd_.Reset();
            return false;
        }
    } while (received & kEventBit);
    if (received == type)
        return true;
    fd_.Reset();
    return false;
}

/*
 * Sends a command to the compositor over a Unix socket and judges the reply. Each call opens a
 * connection of its own, closed again on return, so no state is shared between calls. A command
 * goes through framing, sending, reading the reply's header, then its payload, and the first step
 * that fails ends it with false.
 */
#include "sway_ipc.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_calls.h"
#include "unique_fd.h"

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
// 6 bytes of magic and two 4-byte numbers make 14: the length lies at offset 6, the type at 10.
constexpr std::size_t kHeaderSize = sizeof kMagic + 2 * sizeof(std::uint32_t);
// A reply to one command is a few dozen bytes; an error message more.
constexpr std::uint32_t kLargestReply = 1 << 16;
// Long enough for a compositor busy with other clients, short enough that a
// hung one cannot freeze the rotation.
constexpr time_t kAnswerSeconds = 5;

class Connection {
public:
    Connection() : fd_(Connect()) {}

    bool IsOpen() const { return fd_.Valid(); }

    // A stream socket may take only part of the bytes, so the loop goes on from what was sent.
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the
    // process.
    bool Send(const std::string& bytes) const {
        for (std::size_t sent = 0; sent < bytes.size();) {
            ssize_t length =
                host::calls.send(fd_.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return false;
            sent += static_cast<std::size_t>(length);
        }
        return true;
    }

    // Succeeds only with exactly `size` bytes. A peer that closes early gives 0, and a timeout
    // gives -1; both fail. A size of 0 succeeds without reading.
    bool Receive(char* bytes, std::size_t size) const {
        for (std::size_t received = 0; received < size;) {
            ssize_t length = host::calls.recv(fd_.Get(), bytes + received, size - received, 0);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return false;
            received += static_cast<std::size_t>(length);
        }
        return true;
    }

private:
    static int Connect() {
        const char* path = std::getenv("SWAYSOCK");
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The path must be shorter than sun_path, so that strcpy has room for the terminating
        // zero.
        if (path == nullptr || *path == '\0' || std::strlen(path) >= sizeof address.sun_path)
            return -1;
        std::strcpy(address.sun_path, path);
        UniqueFd fd(host::calls.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.Valid())
            return -1;
        // Set before connecting, since on Linux the send timeout also bounds a connect that waits
        // on a full backlog.
        timeval limit = {kAnswerSeconds, 0};
        host::calls.setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        host::calls.setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (host::calls.connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return -1;
        // Gives the descriptor up to fd_; on the failing returns above, UniqueFd closes it
        // instead.
        return fd.Release();
    }

    UniqueFd fd_;
};

void AppendNumber(std::uint32_t number, std::string* bytes) {
    bytes->append(reinterpret_cast<const char*>(&number), sizeof number);
}

// Copied rather than read through a cast pointer, as offsets 6 and 10 are not aligned for a 4-byte
// number.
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

bool ReceiveReply(const Connection& connection, std::uint32_t type, std::string* payload) {
    char header[kHeaderSize];
    if (!connection.Receive(header, sizeof header) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        NumberAt(header + sizeof kMagic + sizeof(std::uint32_t)) != type)
        return false;
    std::uint32_t length = NumberAt(header + sizeof kMagic);
    // Checked before the resize, so the peer's number cannot ask for a huge allocation; 65536
    // itself still passes.
    if (length > kLargestReply)
        return false;
    payload->resize(length);
    return connection.Receive(payload->data(), length);
}

// One command's reply is [{"success": true}], however it is spaced; a
// failure carries "success": false and an error.
bool ReportsSuccess(std::string payload) {
    // Dropping the spacing lets one exact comparison do: [ { "success": true } ] matches, while an
    // empty reply or one with two results does not.
    std::erase_if(payload, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    return payload == R"([{"success":true}])";
}

}  // namespace

// Connects and closes again without sending anything.
bool SwayIpcAnswers() {
    return Connection().IsOpen();
}

bool RunSwayCommand(std::string_view command) {
    Connection connection;
    std::string reply;
    return connection.IsOpen() && connection.Send(Message(kRunCommand, command)) &&
           ReceiveReply(connection, kRunCommand, &reply) && ReportsSuccess(std::move(reply));
}

/*
 * Forks a process that plays the server's side of sway's IPC on a Unix socket and keeps each
 * message it reads in a numbered file. The two processes share only that folder: the child writes
 * message-0, message-1 and so on, and Messages reads upwards until a number is missing. The child
 * loops until the destructor kills it. The same message builder makes both the replies and the
 * bytes that tests expect to receive.
 */
#include "sway_servers.h"

#include "unix_socket.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Six bytes of magic, four of payload length and four of type, as Message lays them out.
constexpr std::size_t kHeaderSize = 14;
// Spaced as sway spaces its replies.
constexpr const char* kSuccess = "[ { \"success\": true } ]";
constexpr const char* kFailure = "[ { \"success\": false, \"parse_error\": false, \"error\": \"Invalid output\" } ]";

// A stream socket may deliver a message in pieces, so reading goes on until `size` bytes are
// there. The other end closing early counts as failure, just as an error does; a size of 0
// succeeds without reading.
bool ReadExactly(int fd, std::size_t size, std::string* bytes) {
    bytes->resize(size);
    for (std::size_t done = 0; done < size;) {
        ssize_t length = read(fd, bytes->data() + done, size - done);
        if (length <= 0)
            return false;
        done += static_cast<std::size_t>(length);
    }
    return true;
}

// `magic` must hold at least six characters; its NUL is not sent. Both numbers go out in the
// machine's own byte order, as the protocol has it, and the length covers the payload alone.
std::string Message(const char* magic, std::uint32_t type, const std::string& payload) {
    std::string bytes(magic, 6);
    auto size = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
    bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
    return bytes + payload;
}

void Keep(const fs::path& file, const std::string& bytes) {
    // Messages may look at any moment from the other process. Renaming within one folder is
    // atomic, so it finds a whole message or none, and the partial name never matches what it
    // looks for.
    fs::path partial = file.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << bytes;
    fs::rename(partial, file);
}

void Answer(int connection, SwayReply reply) {
    std::string answer;
    switch (reply) {
        case SwayReply::Success: answer = Message("i3-ipc", 0, kSuccess); break;
        case SwayReply::Failure: answer = Message("i3-ipc", 0, kFailure); break;
        case SwayReply::WrongMagic: answer = Message("i3-ipx", 0, kSuccess); break;
        // Neither sends anything; they differ in whether Serve closes the connection afterwards.
        case SwayReply::HangUp:
        case SwayReply::Silence: break;
    }
    if (!answer.empty() && write(connection, answer.data(), answer.size()) < 0)
        return;
}

// Takes one connection at a time and one message from each. A message cut short is neither kept
// nor answered and does not use up a number.
[[noreturn]] void Serve(int listener, const fs::path& folder, SwayReply reply) {
    for (int count = 0;;) {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        std::string header;
        std::string payload;
        std::uint32_t size = 0;
        if (ReadExactly(connection, kHeaderSize, &header)) {
            std::memcpy(&size, header.data() + 6, sizeof size);
            if (ReadExactly(connection, size, &payload)) {
                // Kept before it is answered, so a client that has its reply can count on the
                // message being on record.
                Keep(folder / ("message-" + std::to_string(count++)), header + payload);
                Answer(connection, reply);
            }
        }
        // A silent compositor keeps the connection open and says nothing.
        if (reply != SwayReply::Silence)
            close(connection);
    }
}

}  // namespace

std::string RunCommandMessage(const std::string& command) {
    return Message("i3-ipc", 0, command);
}

std::string SubscribeMessage(const std::string& events) {
    return Message("i3-ipc", 2, events);
}

ServedSwaySocket::ServedSwaySocket(const fs::path& socketPath, SwayReply reply)
    : folder_(socketPath.string() + ".messages") {
    fs::create_directories(folder_);
    // Listening starts before the fork, so a client may connect as soon as the constructor
    // returns, even if the child has not reached accept yet.
    int listener = ListenAt(socketPath);
    // pid_ stays -1 here, which listening() reports as false.
    if (listener < 0)
        return;
    pid_ = fork();
    if (pid_ == 0)
        Serve(listener, folder_, reply);
    // Only the child keeps the listener, so the socket stops being served when the child is
    // killed.
    close(listener);
}

ServedSwaySocket::~ServedSwaySocket() {
    // The check matters: kill with -1 would signal every process the user may signal. The wait
    // then reaps the child.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::vector<std::string> ServedSwaySocket::Messages() const {
    std::vector<std::string> messages;
    for (int count = 0; fs::exists(folder_ / ("message-" + std::to_string(count))); ++count)
        messages.push_back(ReadFile(folder_ / ("message-" + std::to_string(count))));
    return messages;
}

bool ShowsQuarters(const Screen& shot) {
    // Compares the one pixel in the middle of each quarter, and exactly: on a 64 by 36 screen x is
    // 16 or 48 and y is 9 or 27.
    for (int quarter = 0; quarter < 4; ++quarter) {
        int x = shot.width / 4 + (quarter % 2) * shot.width / 2;
        int y = shot.height / 4 + (quarter / 2) * shot.height / 2;
        if (shot.pixels[static_cast<std::size_t>(y) * shot.width + x] != kQuarters[quarter])
            return false;
    }
    return true;
}

// The other end of sway's IPC: a socket the test serves, which records what
// arrives; and what a real sway shows.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compositor.h"
#include "session_env.h"

// How the served socket answers a command.
enum class SwayReply { Success, Failure, HangUp, WrongMagic, Silence };

// A process of its own that accepts connections on `socketPath` until it is
// ended, answering each message as `reply` says and keeping its bytes.
class ServedSwaySocket {
public:
    ServedSwaySocket(const std::filesystem::path& socketPath, SwayReply reply);
    ~ServedSwaySocket();
    ServedSwaySocket(const ServedSwaySocket&) = delete;
    ServedSwaySocket& operator=(const ServedSwaySocket&) = delete;

    bool listening() const { return pid_ > 0; }
    // Every message received so far, whole, header included.
    std::vector<std::string> Messages() const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// The bytes of one RUN_COMMAND message carrying `command`, and of one
// SUBSCRIBE message carrying `events` (a JSON list).
std::string RunCommandMessage(const std::string& command);
std::string SubscribeMessage(const std::string& events);

// Whether the shot shows kQuarters, each filling its quarter of the screen.
bool ShowsQuarters(const Screen& shot);

// The other end of sway's IPC: a socket the test serves, which records what
// arrives, and a real sway running headless.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// A headless sway of its own (as `nobody` when the test runs as root, since
// sway refuses root), with a folder for its runtime files and one to work
// in; stopped with everything it started when this goes.
class HeadlessSway {
public:
    explicit HeadlessSway(const std::filesystem::path& folder);
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // The IPC socket; empty when sway did not come up.
    const std::string& socket() const { return socket_; }
    const std::filesystem::path& runtime() const { return runtime_; }
    const std::filesystem::path& workFolder() const { return work_; }
    std::optional<Identity> identity() const { return identity_; }
    std::string log() const;

    // The output's pixels as grim sees them: width, height and RGB bytes;
    // none when grim fails.
    struct Screenshot {
        int width = 0;
        int height = 0;
        std::string rgb;
    };
    std::optional<Screenshot> Shoot() const;
    // Shoots until a shot `shows` what is looked for or the generous
    // deadline passes: the last shot.
    std::optional<Screenshot> ShootUntil(bool (*shows)(const Screenshot&)) const;

private:
    std::filesystem::path runtime_;
    std::filesystem::path work_;
    std::optional<Identity> identity_;
    std::string socket_;
    pid_t pid_ = -1;
};

// Whether the shot shows kQuarters, each filling its quarter of the screen.
bool ShowsQuarters(const HeadlessSway::Screenshot& shot);

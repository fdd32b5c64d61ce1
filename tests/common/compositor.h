// A real Wayland compositor of the test's own, headless with the pixman
// renderer: sway, phoc or labwc, as `nobody` when the test runs as root
// (sway refuses root), its screen seen through grim.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "identity.h"
#include "waiting.h"

enum class Compositor { Sway, Phoc, Labwc };

struct Screen {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top-down
    bool operator==(const Screen&) const = default;
};

class HeadlessCompositor {
public:
    // `settings` is added to the configuration: sway's commands, phoc's ini
    // sections, or labwc's rc.xml. Its runtime files go into `runtime`, made
    // when missing; runtime's parent holds its configuration and log. A
    // second one on the same `runtime` takes the same display, as a
    // compositor restarted would.
    // Given the socket of another compositor, it runs nested in that one,
    // its outputs windows there.
    HeadlessCompositor(Compositor kind, const std::filesystem::path& runtime, const std::string& settings,
                       const std::string& parentSocket = "");
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    Compositor kind() const { return kind_; }
    // Empty when the compositor did not come up.
    const std::string& display() const { return display_; }
    // sway's IPC socket; empty for the others.
    const std::string& swaySocket() const { return swaySocket_; }
    // Also its working folder and home.
    const std::filesystem::path& runtime() const { return runtime_; }
    std::optional<Identity> identity() const { return identity_; }
    pid_t pid() const { return pid_; }
    std::string log() const;

    // One output's pixels (the only one's when `output` is empty).
    std::optional<Screen> Shoot(const std::string& output = "") const;
    // Shoots until a shot `shows` what is looked for or the deadline
    // passes: the last shot.
    std::optional<Screen> ShootUntil(const std::function<bool(const Screen&)>& shows, const std::string& output = "",
                                     std::chrono::milliseconds deadline = kGenerousDeadline) const;
    // Runs a sway command through swaymsg; true on success.
    bool Sway(const std::string& command) const;
    // Ends it at once, as a crash would.
    void Kill();

private:
    std::vector<std::string> Environment(const std::string& parentSocket) const;
    [[noreturn]] void Run(const std::vector<char*>& argv, const std::vector<char*>& env,
                          const std::string& logFile) const;

    Compositor kind_;
    std::filesystem::path runtime_;
    std::optional<Identity> identity_;
    std::string display_, swaySocket_;
    pid_t pid_ = -1;
};

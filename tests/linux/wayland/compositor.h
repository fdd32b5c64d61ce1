// A real Wayland compositor of the test's own, headless with the pixman
// renderer: sway, phoc or labwc, as `nobody` when the test runs as root
// (sway refuses root), its screen seen through grim.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session_env.h"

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
    // sections, or labwc's rc.xml. Its runtime files go into `runtime`, made when missing.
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
    const std::string& swaySocket() const { return swaySocket_; }
    const std::filesystem::path& runtime() const { return runtime_; }
    std::optional<Identity> identity() const { return identity_; }
    pid_t pid() const { return pid_; }
    std::string log() const;

    // One output's pixels (the only one's when `output` is empty).
    std::optional<Screen> Shoot(const std::string& output = "") const;
    // Runs a sway command through swaymsg; true on success.
    bool Sway(const std::string& command) const;
    // Ends it at once, as a crash would.
    void Kill();

private:
    Compositor kind_;
    std::filesystem::path runtime_;
    std::optional<Identity> identity_;
    std::string display_, swaySocket_;
    pid_t pid_ = -1;
};

// The picture file as Kelvane's reader decodes it, filled over a screen of
// `width` x `height` as Kelvane's fill draws it.
Screen FilledScreen(const std::string& hostPath, int width, int height);

// The background holders running in the session whose runtime folder is
// `runtime`.
std::vector<pid_t> Holders(const std::filesystem::path& runtime);

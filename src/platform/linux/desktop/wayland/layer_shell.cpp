#include "desktop/wayland/layer_shell.h"

#include <cstring>

#include "desktop/sway_ipc.h"
#include "environment.h"
#include "desktop/wayland/holder_launch.h"
#include "desktop/wayland/wayland_client.h"

namespace {

// Long enough for a compositor busy with other clients, short enough that
// a hung one cannot freeze the rotation.
constexpr auto kAnswerTime = std::chrono::seconds(2);

void NoteLayerShell(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void IgnoreRemoval(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {NoteLayerShell, IgnoreRemoval};

bool OffersLayerShell() {
    wayland::Display display = wayland::ConnectToSession();
    if (!display)
        return false;
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &offered);
    bool answered = wayland::Roundtrip(display.get(), wayland::Clock::now() + kAnswerTime);
    wl_registry_destroy(registry);
    return answered && offered;
}

// sway 1.7 keeps the older of two background surfaces on top, so its own
// background program, started with the session, would hide ours. Given a
// picture it cannot read, swaybg leaves its surfaces clear, and every
// output config takes the one given to `*`. `swaymsg reload` brings back
// the configured background, until the next change.
void ClearSwayBackground() {
    if (SwayIpcAnswers())
        RunSwayCommand("output * bg /dev/null fill");
}

bool Answers() {
    return OffersLayerShell() && !HolderProgram().empty();
}

bool Show(const std::string& hostPath) {
    std::string holder = HolderProgram();
    if (holder.empty() || !RunHolder(holder, hostPath))
        return false;
    ClearSwayBackground();
    return true;
}

}  // namespace

const HostDesktop kLayerShellDesktop = {Answers, Show};

bool InWaylandSession() {
    return !EnvValue("WAYLAND_DISPLAY").empty();
}

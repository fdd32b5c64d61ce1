/*
 * Puts a picture on the Wayland background through a separate holder process, and tells beforehand
 * whether that can work. Answers asks the compositor for its globals over a short-lived
 * connection, then looks for the holder program. Show offers the open descriptor to a holder
 * already running and starts a new one only when none answers. Both are reached through the table
 * kLayerShellDesktop.
 */
#include "desktop/wayland/layer_shell.h"

#include <cstring>

#include "change_report.h"
#include "base/environment.h"
#include "desktop/wayland/holder_launch.h"
#include "desktop/wayland/running_holder.h"
#include "wayland/wayland_client.h"
#include "picture/picture.h"

namespace {

// Long enough for a compositor busy with other clients, short enough that
// a hung one cannot freeze the rotation.
constexpr auto kAnswerTime = std::chrono::seconds(2);

// Called once for each global; it only ever sets the flag, so the order in which globals are
// listed does not matter.
void NoteLayerShell(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void IgnoreRemoval(void*, wl_registry*, uint32_t) {}

// Static because libwayland keeps the pointer to a listener, not a copy of it.
constexpr wl_registry_listener kRegistryListener = {NoteLayerShell, IgnoreRemoval};

bool OffersLayerShell() {
    wayland::Display display = wayland::ConnectToSession();
    if (!display) {
        NoteChangeFailure("no compositor answers there");
        return false;
    }
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &offered);
    // The globals come as events, handled only while this waits. The answer to the roundtrip
    // follows them, so once it is in, a flag still false means no layer shell.
    bool answered = wayland::Roundtrip(display.get(), wayland::Clock::now() + kAnswerTime);
    wl_registry_destroy(registry);
    if (!answered)
        NoteChangeFailure("the compositor did not answer within " + std::to_string(kAnswerTime.count()) + " s");
    else if (!offered)
        NoteChangeFailure("the compositor offers no layer shell");
    return answered && offered;
}

bool Answers() {
    if (!OffersLayerShell())
        return false;
    if (!HolderProgram().empty())
        return true;
    NoteChangeFailure("kelvane-background, which draws Kelvane's background there, is not installed");
    return false;
}

// The running holder shows the picture if it answers; else a new one is
// started. Either way only the descriptor goes to the holder.
bool Show(const PictureFile& picture) {
    if (!IsPictureFile(picture.fd)) {
        NoteChangeFailure("the picture \"" + picture.hostPath + "\" cannot be read: " + PictureTrouble());
        return false;
    }
    switch (ShowInRunningHolder(picture.fd)) {
        case HolderAnswer::kShown: return true;
        // A refusal ends the change here: starting another holder is only for when none answered.
        case HolderAnswer::kRefused:
            NoteChangeFailure("kelvane-background could not show the picture \"" + picture.hostPath +
                              "\" (not a picture it reads, or no output to show it on)");
            return false;
        case HolderAnswer::kNoHolder: break;
    }
    std::string holder = HolderProgram();
    return !holder.empty() && RunHolder(holder, picture.fd);
}

}  // namespace

const HostDesktop kLayerShellDesktop = {Answers, Show};

bool InWaylandSession() {
    return !EnvValue("WAYLAND_DISPLAY").empty();
}

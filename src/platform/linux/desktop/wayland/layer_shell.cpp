#include "desktop/wayland/layer_shell.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "environment.h"
#include "desktop/wayland/holder_launch.h"
#include "desktop/wayland/running_holder.h"
#include "desktop/wayland/wayland_client.h"
#include "unique_fd.h"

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

bool Answers() {
    return OffersLayerShell() && !HolderProgram().empty();
}

// The picture as a regular file, open for reading: only its descriptor
// goes to the holder. Anything else (a FIFO, a device) is never opened;
// the second look keeps it so if the entry is swapped in between.
int OpenPicture(const std::string& hostPath) {
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    UniqueFd fd(open(hostPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return fd.Release();
}

// The running holder shows the picture if it answers; else a new one is
// started.
bool Show(const std::string& hostPath) {
    UniqueFd picture(OpenPicture(hostPath));
    if (!picture.Valid())
        return false;
    switch (HandToRunningHolder(picture.Get())) {
    case Handed::kShown:
        return true;
    case Handed::kRefused:
        return false;
    case Handed::kNoHolder:
        break;
    }
    std::string holder = HolderProgram();
    return !holder.empty() && RunHolder(holder, hostPath);
}

}  // namespace

const HostDesktop kLayerShellDesktop = {Answers, Show};

bool InWaylandSession() {
    return !EnvValue("WAYLAND_DISPLAY").empty();
}

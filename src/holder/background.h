// The holder's background: one surface on every output of the compositor,
// each drawn from the picture file with Kelvane's reader and fill, kept up
// to date as outputs come, go and change.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "holder/output_surface.h"
#include "wayland/wayland_client.h"
#include "base/unique_fd.h"

namespace holder {

class Background {
public:
    // `picture`, an open regular file, stays open for the holder's life (or
    // until the next picture): outputs plugged in later are drawn from it.
    Background(wl_display* display, UniqueFd picture);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Puts the picture on every output and waits until the compositor has
    // it. False without the layer shell, without an output, or when the
    // picture cannot be shown.
    bool ShowEverywhere(wayland::Clock::time_point deadline);

    // Puts `picture` in place of the one shown, on the same surfaces, and
    // waits until the compositor has it. False, the picture before left
    // in place, when this one cannot be shown.
    bool Change(UniqueFd picture, wayland::Clock::time_point deadline);

    // What ends a spell of Keep.
    enum class Woken {
        kGone,          // the compositor went away
        kCall,          // `callFd` became readable
        kWatch,         // `watchFd` became readable
        kMadeSurfaces,  // surfaces made for outputs plugged in later have their picture
    };
    // Keeps the background up until one of the Woken comes. A descriptor
    // of -1 is not watched.
    Woken Keep(int callFd, int watchFd);

private:
    static void OnGlobal(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version);
    static void OnGlobalRemove(void*, wl_registry*, uint32_t name);
    static const wl_registry_listener kRegistryListener;

    void AddOutput(uint32_t name, uint32_t version);
    bool AllConfigured() const;
    bool DrawWherePending();
    std::optional<Woken> WaitAndDispatch(int callFd, int watchFd);
    void Forget(bool (*gone)(const OutputSurface&, uint32_t), uint32_t name);

    wl_display* display_;
    UniqueFd picture_;
    std::uint64_t pictureNumber_ = 1;
    wl_registry* registry_;
    Globals globals_;
    bool started_ = false;
    bool madeSurfaces_ = false;
    std::list<std::unique_ptr<OutputSurface>> outputs_;
};

}  // namespace holder

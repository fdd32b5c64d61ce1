// The holder's background: one surface on every output of the compositor,
// each drawn from the picture file with Kelvane's reader and fill, kept up
// to date as outputs come, go and change.
#pragma once

#include <wayland-client.h>

#include <list>
#include <memory>
#include <string>

#include "desktop/wayland/holder/output_surface.h"
#include "desktop/wayland/wayland_client.h"

namespace holder {

class Background {
public:
    // `picturePath` stays readable for the holder's life: outputs plugged in
    // later are drawn from it.
    Background(wl_display* display, std::string picturePath);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Puts the picture on every output and waits until the compositor has
    // it. False without the layer shell, without an output, or when the
    // picture cannot be shown.
    bool ShowEverywhere(wayland::Clock::time_point deadline);

    // Keeps the background until the compositor goes away or `stopFd`
    // becomes readable (poll ignores a negative one).
    void Keep(int stopFd);

private:
    static void OnGlobal(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version);
    static void OnGlobalRemove(void*, wl_registry*, uint32_t name);
    static const wl_registry_listener kRegistryListener;

    void AddOutput(uint32_t name, uint32_t version);
    bool AllConfigured() const;
    bool DrawWherePending();
    bool WaitAndDispatch(int stopFd);
    void Forget(bool (*gone)(const OutputSurface&, uint32_t), uint32_t name);

    wl_display* display_;
    std::string picturePath_;
    wl_registry* registry_;
    Globals globals_;
    bool started_ = false;
    std::list<std::unique_ptr<OutputSurface>> outputs_;
};

}  // namespace holder

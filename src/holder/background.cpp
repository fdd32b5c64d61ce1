#include "holder/background.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "holder/drawing.h"
#include "base/host_calls.h"

namespace holder {

namespace {

template <typename Proxy>
Proxy* Bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t version) {
    return static_cast<Proxy*>(wl_registry_bind(registry, name, &interface, version));
}

template <typename Proxy>
void DestroyIfBound(Proxy* proxy) {
    if (proxy != nullptr)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
}

}  // namespace

const wl_registry_listener Background::kRegistryListener = {OnGlobal, OnGlobalRemove};

Background::Background(wl_display* display, UniqueFd picture)
    : display_(display), picture_(std::move(picture)), registry_(wl_display_get_registry(display)) {
    wl_registry_add_listener(registry_, &kRegistryListener, this);
}

Background::~Background() {
    outputs_.clear();
    DestroyIfBound(globals_.fractionalScale);
    DestroyIfBound(globals_.viewporter);
    DestroyIfBound(globals_.layerShell);
    DestroyIfBound(globals_.shm);
    DestroyIfBound(globals_.compositor);
    wl_registry_destroy(registry_);
}

void Background::OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<Background*>(data);
    Globals& g = self->globals_;
    std::string_view kind = interface;
    if (kind == wl_compositor_interface.name && g.compositor == nullptr) {
        g.compositorVersion = std::min(version, 4u);
        g.compositor = Bind<wl_compositor>(registry, name, wl_compositor_interface, g.compositorVersion);
    } else if (kind == wl_shm_interface.name && g.shm == nullptr) {
        g.shm = Bind<wl_shm>(registry, name, wl_shm_interface, 1);
    } else if (kind == zwlr_layer_shell_v1_interface.name && g.layerShell == nullptr) {
        g.layerShell = Bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, 1);
    } else if (kind == wp_viewporter_interface.name && g.viewporter == nullptr) {
        g.viewporter = Bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1);
    } else if (kind == wp_fractional_scale_manager_v1_interface.name && g.fractionalScale == nullptr) {
        g.fractionalScale = Bind<wp_fractional_scale_manager_v1>(registry, name,
                                                                 wp_fractional_scale_manager_v1_interface, 1);
    } else if (kind == wl_output_interface.name) {
        self->AddOutput(name, version);
    }
}

void Background::OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    static_cast<Background*>(data)->Forget([](const OutputSurface& o, uint32_t n) { return o.name() == n; }, name);
}

// An output that comes once the background is up gets its surface at once;
// those of the start wait for the layer shell, which may be listed after
// them.
void Background::AddOutput(uint32_t name, uint32_t version) {
    auto* output = Bind<wl_output>(registry_, name, wl_output_interface, std::min(version, 3u));
    outputs_.push_back(std::make_unique<OutputSurface>(globals_, output, name));
    if (started_) {
        outputs_.back()->Start();
        madeSurfaces_ = true;
    }
}

void Background::Forget(bool (*gone)(const OutputSurface&, uint32_t), uint32_t name) {
    outputs_.remove_if([&](const std::unique_ptr<OutputSurface>& o) { return gone(*o, name); });
}

bool Background::AllConfigured() const {
    return std::all_of(outputs_.begin(), outputs_.end(), [](const auto& o) { return o->Configured() || o->Closed(); });
}

// Every output that needs the picture is drawn straight into the buffers
// the compositor reads.
bool Background::DrawWherePending() {
    std::vector<OutputSurface*> pending;
    std::vector<ShmBuffer*> buffers;
    for (const auto& o : outputs_) {
        ShmBuffer* buffer = o->NeedsPicture(pictureNumber_) ? o->PrepareBuffer() : nullptr;
        if (buffer == nullptr)
            continue;
        pending.push_back(o.get());
        buffers.push_back(buffer);
    }
    if (pending.empty())
        return true;
    bool drawn = DrawPicture(picture_.Get(), buffers);
    for (OutputSurface* output : pending)
        drawn ? output->ShowPrepared(pictureNumber_) : output->DropPrepared();
    return drawn;
}

bool Background::ShowEverywhere(wayland::Clock::time_point deadline) {
    // The globals, then what each output tells of itself once bound.
    if (!wayland::Roundtrip(display_, deadline) || !wayland::Roundtrip(display_, deadline))
        return false;
    if (globals_.compositor == nullptr || globals_.shm == nullptr || globals_.layerShell == nullptr)
        return false;
    started_ = true;
    for (const auto& o : outputs_)
        o->Start();
    if (!wayland::DispatchUntil(display_, deadline, [this] { return AllConfigured(); }))
        return false;
    Forget([](const OutputSurface& o, uint32_t) { return o.Closed(); }, 0);
    return !outputs_.empty() && DrawWherePending() && wayland::Roundtrip(display_, deadline);
}

// Every output is drawn anew. Those that fail keep the picture before,
// which any output plugged in later gets too.
bool Background::Change(UniqueFd picture, wayland::Clock::time_point deadline) {
    std::swap(picture_, picture);
    ++pictureNumber_;
    if (DrawWherePending())
        return wayland::Roundtrip(display_, deadline);
    std::swap(picture_, picture);
    --pictureNumber_;
    return false;
}

// One wait for the compositor's events or a call, in libwayland's order for
// reading from a loop of one's own; none when only the compositor spoke.
std::optional<Background::Woken> Background::WaitAndDispatch(int callFd, int watchFd) {
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0)
            return Woken::kGone;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return Woken::kGone;
    }
    pollfd ready[] = {{wl_display_get_fd(display_), POLLIN, 0}, {callFd, POLLIN, 0}, {watchFd, POLLIN, 0}};
    int count = host::calls.poll(ready, 3, -1);
    if (count < 0 && errno != EINTR) {
        wl_display_cancel_read(display_);
        return Woken::kGone;
    }
    if (count <= 0 || ready[0].revents == 0)
        wl_display_cancel_read(display_);
    else if (wl_display_read_events(display_) != 0 || wl_display_dispatch_pending(display_) < 0)
        return Woken::kGone;
    if (count > 0 && ready[1].revents != 0)
        return Woken::kCall;
    if (count > 0 && ready[2].revents != 0)
        return Woken::kWatch;
    return std::nullopt;
}

Background::Woken Background::Keep(int callFd, int watchFd) {
    for (;;) {
        Forget([](const OutputSurface& o, uint32_t) { return o.Closed(); }, 0);
        DrawWherePending();  // a picture gone unreadable leaves a new output bare, and nothing more
        if (madeSurfaces_ && AllConfigured()) {
            madeSurfaces_ = false;
            return Woken::kMadeSurfaces;
        }
        if (std::optional<Woken> woken = WaitAndDispatch(callFd, watchFd))
            return *woken;
    }
}

}  // namespace holder

// The background on one output: a surface on the layer shell's background
// layer, anchored to every edge, and what the compositor has told of the
// output and the surface, from which follows the size to draw at.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>

#include "holder/shm_buffer.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace holder {

struct Globals {
    wl_compositor* compositor = nullptr;
    std::uint32_t compositorVersion = 0;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScale = nullptr;
};

// How a picture is put on the surface: the buffer's size, and the surface's
// size it covers (through the viewport), or its integer buffer scale.
struct Plan {
    int bufferWidth = 0, bufferHeight = 0;
    int width = 0, height = 0;
    int bufferScale = 1;
    bool operator==(const Plan&) const = default;
};

class OutputSurface {
public:
    // Takes `output`, a global numbered `name`; the surface is made by Start.
    OutputSurface(const Globals& globals, wl_output* output, std::uint32_t name);
    ~OutputSurface();
    OutputSurface(const OutputSurface&) = delete;
    OutputSurface& operator=(const OutputSurface&) = delete;

    std::uint32_t name() const { return name_; }
    // Makes the layer surface; the compositor answers with its size.
    void Start();
    bool Configured() const { return configured_; }
    // The compositor took the surface away (its output is going).
    bool Closed() const { return closed_; }
    // Configured, and not yet showing picture number `picture` at the size
    // it now needs.
    bool NeedsPicture(std::uint64_t picture) const;

    // A buffer for the needed plan, to be drawn into and then shown: the
    // one shown before when the compositor has given it back and it fits,
    // else a new one; none when the system gives no memory.
    ShmBuffer* PrepareBuffer();
    void ShowPrepared(std::uint64_t picture);
    void DropPrepared();

private:
    static void OnGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                           int32_t transform);
    static void OnMode(void*, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t);
    static void OnDone(void*, wl_output*) {}
    static void OnScale(void*, wl_output*, int32_t factor);
    static void OnConfigure(void*, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height);
    static void OnClosed(void*, zwlr_layer_surface_v1*);
    static void OnPreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale);
    static void OnFrameDrawn(void*, wl_callback*, uint32_t);
    static const wl_output_listener kOutputListener;
    static const zwlr_layer_surface_v1_listener kLayerListener;
    static const wp_fractional_scale_v1_listener kFractionalListener;
    static const wl_callback_listener kFrameListener;

    void SetRegions();
    Plan NeededPlan() const;

    const Globals& globals_;
    wl_output* output_;
    std::uint32_t name_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fractional_ = nullptr;

    int modeWidth_ = 0, modeHeight_ = 0;
    bool sideways_ = false;  // turned a quarter: the mode's sides swap on screen
    int scale_ = 1;
    std::uint32_t preferredScale_ = 0;  // in 120ths; 0 until the compositor says
    int width_ = 0, height_ = 0;
    bool configured_ = false;
    bool closed_ = false;

    Plan shownPlan_;
    std::uint64_t shownPicture_ = 0;
    // The buffer shown, the one being drawn, and the one shown before,
    // kept until the compositor has drawn a frame without it.
    std::unique_ptr<ShmBuffer> shown_, prepared_, spare_;
    wl_callback* frame_ = nullptr;
    Plan preparedPlan_;
};

}  // namespace holder

#include "holder/output_surface.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace holder {

namespace {

// wlroots' layer shell knows the background layer by this name as well as
// by its number; other programs and the compositor's own rules use it.
constexpr const char* kNamespace = "wallpaper";
constexpr std::uint32_t kEveryEdge = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

int Scaled(int length, std::uint32_t scale120) {
    return int(std::lround(length * (scale120 / 120.0)));
}

}  // namespace

const wl_output_listener OutputSurface::kOutputListener = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};
const wl_callback_listener OutputSurface::kFrameListener = {OnFrameDrawn};
const zwlr_layer_surface_v1_listener OutputSurface::kLayerListener = {OnConfigure, OnClosed};
const wp_fractional_scale_v1_listener OutputSurface::kFractionalListener = {OnPreferredScale};

OutputSurface::OutputSurface(const Globals& globals, wl_output* output, std::uint32_t name)
    : globals_(globals), output_(output), name_(name) {
    wl_output_add_listener(output_, &kOutputListener, this);
}

OutputSurface::~OutputSurface() {
    if (fractional_ != nullptr)
        wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_ != nullptr)
        wp_viewport_destroy(viewport_);
    if (layer_ != nullptr)
        zwlr_layer_surface_v1_destroy(layer_);
    if (frame_ != nullptr)
        wl_callback_destroy(frame_);
    spare_.reset();
    prepared_.reset();
    shown_.reset();
    if (surface_ != nullptr)
        wl_surface_destroy(surface_);
    if (wl_output_get_version(output_) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output_);
    else
        wl_output_destroy(output_);
}

// The pointer goes through the background to whatever the compositor puts
// there; and nothing behind it needs drawing.
void OutputSurface::SetRegions() {
    wl_region* nothing = wl_compositor_create_region(globals_.compositor);
    wl_surface_set_input_region(surface_, nothing);
    wl_region_destroy(nothing);
    wl_region* everything = wl_compositor_create_region(globals_.compositor);
    wl_region_add(everything, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(surface_, everything);
    wl_region_destroy(everything);
}

void OutputSurface::Start() {
    surface_ = wl_compositor_create_surface(globals_.compositor);
    SetRegions();
    if (globals_.viewporter != nullptr)
        viewport_ = wp_viewporter_get_viewport(globals_.viewporter, surface_);
    if (viewport_ != nullptr && globals_.fractionalScale != nullptr) {
        fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(globals_.fractionalScale, surface_);
        wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
    }
    layer_ = zwlr_layer_shell_v1_get_layer_surface(globals_.layerShell, surface_, output_,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, kNamespace);
    zwlr_layer_surface_v1_add_listener(layer_, &kLayerListener, this);
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);
    zwlr_layer_surface_v1_set_anchor(layer_, kEveryEdge);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);  // the whole output, whatever panels reserve
    wl_surface_commit(surface_);
}

// The physical pixels the surface covers: by the preferred fractional scale,
// or else by the output's mode, which a background covering the whole output
// matches; without a viewport, by the integer scale.
Plan OutputSurface::NeededPlan() const {
    Plan plan{width_ * scale_, height_ * scale_, width_, height_, scale_};
    if (viewport_ == nullptr)
        return plan;
    plan.bufferScale = 1;
    if (preferredScale_ != 0) {
        plan.bufferWidth = Scaled(width_, preferredScale_);
        plan.bufferHeight = Scaled(height_, preferredScale_);
    } else if (modeWidth_ > 0 && modeHeight_ > 0) {
        plan.bufferWidth = sideways_ ? modeHeight_ : modeWidth_;
        plan.bufferHeight = sideways_ ? modeWidth_ : modeHeight_;
    }
    return plan;
}

bool OutputSurface::NeedsPicture(std::uint64_t picture) const {
    return configured_ && !closed_ && !(shown_ && shownPicture_ == picture && shownPlan_ == NeededPlan());
}

ShmBuffer* OutputSurface::PrepareBuffer() {
    preparedPlan_ = NeededPlan();
    if (spare_ && !spare_->Busy() && spare_->width() == preparedPlan_.bufferWidth &&
        spare_->height() == preparedPlan_.bufferHeight)
        prepared_ = std::move(spare_);
    else
        prepared_ = std::make_unique<ShmBuffer>(globals_.shm, preparedPlan_.bufferWidth, preparedPlan_.bufferHeight);
    if (!prepared_->Valid())
        prepared_.reset();
    return prepared_.get();
}

void OutputSurface::DropPrepared() {
    prepared_.reset();
}

// The buffer before is freed once the compositor has drawn a frame with the
// new one: freeing it mid-change would hold up that frame while the
// compositor unmaps it. Until then it is the spare, which a change that
// comes first draws in.
void OutputSurface::ShowPrepared(std::uint64_t picture) {
    if (viewport_ != nullptr)
        wp_viewport_set_destination(viewport_, preparedPlan_.width, preparedPlan_.height);
    else
        wl_surface_set_buffer_scale(surface_, preparedPlan_.bufferScale);
    prepared_->Attach(surface_);
    if (globals_.compositorVersion >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
    else
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    if (frame_ != nullptr)
        wl_callback_destroy(frame_);
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &kFrameListener, this);
    wl_surface_commit(surface_);
    spare_ = std::move(shown_);
    shown_ = std::move(prepared_);
    shownPlan_ = preparedPlan_;
    shownPicture_ = picture;
}

void OutputSurface::OnFrameDrawn(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<OutputSurface*>(data);
    wl_callback_destroy(callback);
    self->frame_ = nullptr;
    self->spare_.reset();
}

void OutputSurface::OnGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                               const char*, int32_t transform) {
    static_cast<OutputSurface*>(data)->sideways_ = transform % 2 == 1;  // 90 and 270, flipped or not
}

void OutputSurface::OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* self = static_cast<OutputSurface*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        self->modeWidth_ = width;
        self->modeHeight_ = height;
    }
}

void OutputSurface::OnScale(void* data, wl_output*, int32_t factor) {
    static_cast<OutputSurface*>(data)->scale_ = std::clamp(factor, 1, 16);
}

// A size of zero leaves the choice to us: the output's, at its scale.
void OutputSurface::OnConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                                uint32_t height) {
    auto* self = static_cast<OutputSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    bool chosen = width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
    self->width_ = chosen ? int(width) : self->modeWidth_ / self->scale_;
    self->height_ = chosen ? int(height) : self->modeHeight_ / self->scale_;
    self->configured_ = true;
}

void OutputSurface::OnClosed(void* data, zwlr_layer_surface_v1*) {
    static_cast<OutputSurface*>(data)->closed_ = true;
}

void OutputSurface::OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    static_cast<OutputSurface*>(data)->preferredScale_ = std::min<std::uint32_t>(scale, 120 * 16);
}

}  // namespace holder

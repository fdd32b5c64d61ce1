#include "desktop/x11/painting.h"

#include "desktop/x11/deadline.h"
#include "fill/fill.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace x11 {

namespace {

// The background stands by then; what is left is freeing, and the user
// waits for the program to end.
constexpr std::chrono::milliseconds kLeavingSilence{500};

}  // namespace

Painting::Painting(const std::string& display) : setter_(display) {
    if (!setter_.Usable())
        return;
    ServerDeadline deadline(setter_);
    atoms_ = InternRootAtoms(setter_);
    randrMonitors_ = HasRandrMonitors(setter_);
    sharedMemory_ = AskSharedMemory(setter_);
    gc_ = xcb_generate_id(setter_.get());
    xcb_create_gc(setter_.get(), gc_, setter_.root(), 0, nullptr);
}

// The connection ends with the close-down mode it has: once retained, the
// pixmap on screen stays.
Painting::~Painting() {
    if (!setter_.Usable())
        return;
    ServerDeadline deadline(setter_, kLeavingSilence);
    canvas_.reset();
    if (before_ != XCB_NONE)
        xcb_free_pixmap(setter_.get(), before_);
    xcb_free_gc(setter_.get(), gc_);
    setter_.Synced();  // all of it done before the connection ends
}

bool Painting::Prepare() {
    if (!setter_.StillThere() || atoms_.root == XCB_ATOM_NONE || atoms_.esetroot == XCB_ATOM_NONE)
        return false;
    ServerDeadline deadline(setter_);
    LayoutQuestions layout = AskLayout(setter_, randrMonitors_);
    PreviousQuestions previous = AskPreviousRootPixmap(setter_, atoms_);
    layout_ = ReadLayout(setter_, layout);
    previous_ = PreviousRootPixmap(setter_, previous);
    if (setter_.Lost())
        return false;
    if (!canvas_ || canvas_->width() != layout_.width || canvas_->height() != layout_.height) {
        canvas_.reset();  // its memory gone before the new one's is taken
        canvas_ = Canvas::Make(setter_, layout_.width, layout_.height, sharedMemory_);
    }
    return canvas_ != nullptr;
}

namespace {

bool FillEach(const PixelRows& picture, const Layout& layout, std::uint32_t* canvas, int stride) {
    for (const Rect& monitor : layout.monitors)
        if (!fill::Draw(picture, {monitor.x, monitor.y, monitor.width, monitor.height}, canvas, stride))
            return false;
    return true;
}

bool FillEach(const PlainPicture& picture, const Layout& layout, std::uint32_t* canvas, int stride) {
    for (const Rect& monitor : layout.monitors)
        if (!fill::Draw(picture, {monitor.x, monitor.y, monitor.width, monitor.height}, canvas, stride))
            return false;
    return true;
}

}  // namespace

template <typename Picture>
bool Painting::DrawMonitors(const Picture& picture) const {
    const Canvas& kept = *canvas_;
    std::uint8_t* canvas = kept.data();
    if (!kept.format().IsNative()) {
        std::vector<std::uint32_t> native(std::size_t(layout_.width) * layout_.height);
        if (!FillEach(picture, layout_, native.data(), layout_.width))
            return false;
        PackPixels(native, layout_.width, layout_.height, kept.format(), canvas);
        return true;
    }
    // Where no monitor lies is black, whatever the canvas held before.
    if (!TilesScreen(layout_))
        std::memset(canvas, 0, kept.Size());
    return FillEach(picture, layout_, reinterpret_cast<std::uint32_t*>(canvas), int(kept.format().stride / 4));
}

bool Painting::Draw(const PixelRows& picture) const {
    return DrawMonitors(picture);
}

bool Painting::Draw(const PlainPicture& picture) const {
    return DrawMonitors(picture);
}

// The old background is freed only once ours stands in its place; ours of
// the change before is kept until the next, for a compositor that read the
// property just before it changed, and a compositor that still shows it
// keeps it whole until it lets it go.
bool Painting::Finish() {
    ServerDeadline deadline(setter_);
    xcb_connection_t* c = setter_.get();
    xcb_pixmap_t pixmap = canvas_->Upload(gc_);
    // A pixmap the server refused must not be named.
    if (!setter_.Synced()) {
        xcb_free_pixmap(c, pixmap);
        return false;
    }
    InstallOnRoot(setter_, atoms_, pixmap);
    if (!setter_.Synced())
        return false;
    if (before_ != XCB_NONE)
        xcb_free_pixmap(c, before_);
    before_ = shown_;
    shown_ = pixmap;
    if (!retained_)
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    retained_ = true;
    if (previous_ != XCB_NONE && !IsOurs(previous_) && IsLivePixmap(setter_, previous_)) {
        xcb_kill_client(c, previous_);
        return setter_.Synced();
    }
    xcb_flush(c);  // the old one freed now, not at the next change
    return true;
}

// Ending the client behind a pixmap of ours would end this connection.
bool Painting::IsOurs(xcb_pixmap_t pixmap) const {
    const xcb_setup_t* setup = xcb_get_setup(setter_.get());
    return (pixmap & ~setup->resource_id_mask) == setup->resource_id_base;
}

}  // namespace x11

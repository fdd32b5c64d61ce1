#include "desktop/x11/painting.h"

#include "desktop/x11/deadline.h"
#include "fill/fill.h"
#include "base/host_calls.h"
#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace x11 {

// Shared memory kept from change to change, which the decoding child draws
// into and the server copies from: fresh memory for each change would cost
// the kernel more, zeroing its pages, than drawing into it does. A memory
// file, so MIT-SHM can be handed its descriptor; a shared mapping without
// one where the system gives no such file.
class SharedBlock {
public:
    explicit SharedBlock(std::size_t size) : size_(size), fd_(host::calls.memfd_create("kelvane-background", MFD_CLOEXEC)) {
        if (fd_.Valid() && host::calls.ftruncate(fd_.Get(), off_t(size)) != 0)
            fd_.Reset();
        void* address =
            host::calls.mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | (fd_.Valid() ? 0 : MAP_ANONYMOUS), fd_.Get(), 0);
        if (address != MAP_FAILED)
            address_ = static_cast<std::uint8_t*>(address);
    }
    ~SharedBlock() {
        if (address_ != nullptr)
            munmap(address_, size_);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // Null when the system gave no memory.
    std::uint8_t* data() const { return address_; }
    // -1 when the block has no descriptor.
    int fd() const { return fd_.Get(); }

private:
    std::size_t size_;
    UniqueFd fd_;
    std::uint8_t* address_ = nullptr;
};

namespace {

// Descriptors pass only over a socket of this machine's own.
bool OverLocalSocket(xcb_connection_t* connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// Whether the server maps shared memory handed as a descriptor (MIT-SHM
// 1.2).
bool AskSharedMemory(const XConnection& x) {
    xcb_connection_t* c = x.get();
    if (!HasExtension(x, &xcb_shm_id) || !OverLocalSocket(c))
        return false;
    auto version = Ask(c, xcb_shm_query_version(c), xcb_shm_query_version_reply);
    return version && version->major_version * 100 + version->minor_version >= 102;
}

// The background stands by then; what is left is freeing, and the user
// waits for the program to end.
constexpr std::chrono::milliseconds kLeavingSilence{500};

} // namespace

// Of one screen size: the memory, and the server's segment over it where
// it maps it.
struct Painting::Canvas {
    Canvas(int width, int height, const PixelFormat& format)
        : width(width), height(height), format(format), block(format.stride * std::size_t(height)) {}

    int width, height;
    PixelFormat format;
    SharedBlock block;
    xcb_shm_seg_t segment = 0;

    std::size_t Size() const { return format.stride * std::size_t(height); }
};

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
    FreeCanvas();
    if (before_ != XCB_NONE)
        xcb_free_pixmap(setter_.get(), before_);
    xcb_free_gc(setter_.get(), gc_);
    setter_.Synced(); // all of it done before the connection ends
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
    if (!canvas_ || canvas_->width != layout_.width || canvas_->height != layout_.height) {
        FreeCanvas();
        canvas_ = MakeCanvas();
    }
    return canvas_ != nullptr;
}

std::unique_ptr<Painting::Canvas> Painting::MakeCanvas() {
    std::optional<PixelFormat> format = RootPixelFormat(setter_, layout_.width);
    if (!format)
        return nullptr;
    auto canvas = std::make_unique<Canvas>(layout_.width, layout_.height, *format);
    if (canvas->block.data() == nullptr)
        return nullptr;
    canvas->segment = Attach(canvas->block);
    return canvas;
}

// Without a segment, the pixels go through the socket.
xcb_shm_seg_t Painting::Attach(const SharedBlock& block) {
    xcb_connection_t* c = setter_.get();
    int fd = block.fd();
    if (!sharedMemory_ || fd < 0 || (fd = host::calls.fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) // the connection closes the one it sends
        return 0;
    xcb_shm_seg_t segment = xcb_generate_id(c);
    return setter_.Took(xcb_shm_attach_fd_checked(c, segment, fd, 1)) ? segment : 0;
}

void Painting::FreeCanvas() {
    if (canvas_ && canvas_->segment != 0)
        xcb_shm_detach(setter_.get(), canvas_->segment);
    canvas_.reset();
}

namespace {

bool FillEach(const PixelRows& picture, const Layout& layout, std::uint32_t* canvas, int stride) {
    for (const Rect& monitor : layout.monitors)
        FillMonitor(picture, monitor, canvas, stride);
    return true;
}

bool FillEach(const PlainPicture& picture, const Layout& layout, std::uint32_t* canvas, int stride) {
    for (const Rect& monitor : layout.monitors)
        if (!FillMonitor(picture, monitor, canvas, stride))
            return false;
    return true;
}

} // namespace

template <typename Picture> bool Painting::DrawMonitors(const Picture& picture) const {
    const Canvas& kept = *canvas_;
    std::uint8_t* canvas = kept.block.data();
    if (!kept.format.IsNative()) {
        std::vector<std::uint32_t> native(std::size_t(layout_.width) * layout_.height);
        if (!FillEach(picture, layout_, native.data(), layout_.width))
            return false;
        PackPixels(native, layout_.width, layout_.height, kept.format, canvas);
        return true;
    }
    // Where no monitor lies is black, whatever the canvas held before.
    if (!TilesScreen(layout_))
        std::memset(canvas, 0, kept.Size());
    return FillEach(picture, layout_, reinterpret_cast<std::uint32_t*>(canvas), int(kept.format.stride / 4));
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
    xcb_pixmap_t pixmap = Upload();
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
    xcb_flush(c); // the old one freed now, not at the next change
    return true;
}

// A new pixmap with the canvas's picture in it.
xcb_pixmap_t Painting::Upload() {
    const Canvas& canvas = *canvas_;
    xcb_connection_t* c = setter_.get();
    int width = canvas.width, height = canvas.height;
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, canvas.format.depth, pixmap, setter_.root(), width, height);
    if (canvas.segment != 0)
        xcb_shm_put_image(c, pixmap, gc_, width, height, 0, 0, width, height, 0, 0, canvas.format.depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, canvas.segment, 0);
    else
        UploadInBands(pixmap);
    return pixmap;
}

// As many rows to a request as the server takes in one.
void Painting::UploadInBands(xcb_pixmap_t pixmap) {
    const Canvas& canvas = *canvas_;
    xcb_connection_t* c = setter_.get();
    int height = canvas.height;
    std::size_t stride = canvas.format.stride;
    std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    int rows = std::max(1, int(std::min<std::size_t>(limit / stride, height)));
    const std::uint8_t* pixels = canvas.block.data();
    for (int y = 0; y < height; y += rows) {
        int count = std::min(rows, height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, canvas.width, count, 0, y, 0, canvas.format.depth,
                      std::uint32_t(stride * count), pixels + stride * y);
    }
}

// Ending the client behind a pixmap of ours would end this connection.
bool Painting::IsOurs(xcb_pixmap_t pixmap) const {
    const xcb_setup_t* setup = xcb_get_setup(setter_.get());
    return (pixmap & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace x11

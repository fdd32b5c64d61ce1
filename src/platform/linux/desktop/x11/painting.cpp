#include "desktop/x11/painting.h"

#include "desktop/x11/fill.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace x11 {

// Shared memory kept from change to change, which the decoding child draws
// into and the server reads: fresh memory for each change would cost the
// kernel more, zeroing its pages, than drawing into it does. A memory file,
// so MIT-SHM can be handed its descriptor; a shared mapping without one
// where the system gives no such file.
class SharedBlock {
public:
    explicit SharedBlock(std::size_t size) : size_(size), fd_(memfd_create("kelvane-background", MFD_CLOEXEC)) {
        if (fd_.Valid() && ftruncate(fd_.Get(), off_t(size)) != 0)
            fd_.Reset();
        void* address =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | (fd_.Valid() ? 0 : MAP_ANONYMOUS), fd_.Get(), 0);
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
// 1.2) and makes pixmaps over it.
struct SharedMemory {
    bool blocks, pixmaps;
};

SharedMemory AskSharedMemory(const XConnection& x) {
    xcb_connection_t* c = x.get();
    if (!HasExtension(x, &xcb_shm_id) || !OverLocalSocket(c))
        return {false, false};
    auto version = Ask(c, xcb_shm_query_version(c), xcb_shm_query_version_reply);
    if (!version || version->major_version * 100 + version->minor_version < 102)
        return {false, false};
    return {true, version->shared_pixmaps && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP};
}

} // namespace

// Of one screen size: the memory, one block for each canvas where it is the
// pixmap and one for both where it is uploaded, and the pixmaps.
struct Painting::Canvases {
    int width, height;
    PixelFormat format;
    bool pixmapsShared = false;
    std::vector<std::unique_ptr<SharedBlock>> blocks;
    xcb_shm_seg_t segments[2] = {0, 0};
    xcb_pixmap_t pixmaps[2] = {XCB_NONE, XCB_NONE};
    int shown = -1; // the canvas on screen, if any
    int next = 0;   // the canvas the next change draws

    std::size_t Size() const { return format.stride * std::size_t(height); }
    const SharedBlock& BlockOf(int canvas) const { return *blocks[pixmapsShared ? canvas : 0]; }
};

Painting::Painting(const std::string& display) : setter_(display) {
    if (!setter_.Usable())
        return;
    atoms_ = InternRootAtoms(setter_);
    randrMonitors_ = HasRandrMonitors(setter_);
    SharedMemory shared = AskSharedMemory(setter_);
    sharedMemory_ = shared.blocks;
    sharedPixmaps_ = shared.pixmaps;
    gc_ = xcb_generate_id(setter_.get());
    xcb_create_gc(setter_.get(), gc_, setter_.root(), 0, nullptr);
}

// The connection ends with the close-down mode it has: once retained, what
// is left of it stays.
Painting::~Painting() {
    if (!setter_.Usable())
        return;
    Leave(retired_);
    Leave(canvases_);
    xcb_free_gc(setter_.get(), gc_);
    setter_.Synced(); // all of it done before the connection ends
}

bool Painting::Prepare() {
    if (!setter_.StillThere() || atoms_.root == XCB_ATOM_NONE || atoms_.esetroot == XCB_ATOM_NONE)
        return false;
    LayoutQuestions layout = AskLayout(setter_, randrMonitors_);
    PreviousQuestions previous = AskPreviousRootPixmap(setter_, atoms_);
    layout_ = ReadLayout(setter_, layout);
    previous_ = PreviousRootPixmap(setter_, previous);
    if (setter_.Lost())
        return false;
    if (!canvases_ || canvases_->width != layout_.width || canvases_->height != layout_.height)
        Renew();
    return canvases_ != nullptr;
}

// Canvases of the new size; the old ones stay while one of them is on
// screen.
void Painting::Renew() {
    if (canvases_ && canvases_->shown >= 0) {
        Free(retired_);
        retired_ = std::move(canvases_);
    }
    Free(canvases_);
    canvases_ = MakeCanvases();
}

std::unique_ptr<Painting::Canvases> Painting::MakeCanvases() {
    std::optional<PixelFormat> format = RootPixelFormat(setter_, layout_.width);
    if (!format)
        return nullptr;
    auto canvases = std::make_unique<Canvases>(Canvases{layout_.width, layout_.height, *format, false, {}});
    if (!AddBlock(*canvases))
        return nullptr;
    canvases->pixmapsShared = sharedPixmaps_ && canvases->segments[0] != 0 && AddBlock(*canvases);
    xcb_connection_t* c = setter_.get();
    for (int canvas = 0; canvas < 2; ++canvas) {
        xcb_pixmap_t pixmap = canvases->pixmaps[canvas] = xcb_generate_id(c);
        if (canvases->pixmapsShared)
            xcb_shm_create_pixmap(c, pixmap, setter_.root(), layout_.width, layout_.height, format->depth,
                                  canvases->segments[canvas], 0);
        else
            xcb_create_pixmap(c, format->depth, pixmap, setter_.root(), layout_.width, layout_.height);
    }
    return canvases;
}

// A block, which the server maps itself where it is handed the descriptor;
// without a segment of its own, only the first serves, and the pixels go
// through the socket. False when the system gives no memory, or the second
// block no segment.
bool Painting::AddBlock(Canvases& canvases) {
    auto block = std::make_unique<SharedBlock>(canvases.Size());
    if (block->data() == nullptr)
        return false;
    xcb_shm_seg_t segment = Attach(*block);
    if (segment == 0 && !canvases.blocks.empty())
        return false;
    canvases.segments[canvases.blocks.size()] = segment;
    canvases.blocks.push_back(std::move(block));
    return true;
}

xcb_shm_seg_t Painting::Attach(const SharedBlock& block) {
    xcb_connection_t* c = setter_.get();
    int fd = block.fd();
    if (!sharedMemory_ || fd < 0 || (fd = fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) // the connection closes the one it sends
        return 0;
    xcb_shm_seg_t segment = xcb_generate_id(c);
    // The server makes pixmaps over writable segments only.
    return setter_.Took(xcb_shm_attach_fd_checked(c, segment, fd, !sharedPixmaps_)) ? segment : 0;
}

void Painting::Free(std::unique_ptr<Canvases>& canvases) {
    if (canvases)
        canvases->shown = -1;
    Leave(canvases);
    canvases.reset();
}

// Frees all but the pixmap on screen. A pixmap over shared memory keeps the
// server's mapping of it when its segment goes.
void Painting::Leave(const std::unique_ptr<Canvases>& canvases) {
    if (!canvases)
        return;
    for (int canvas = 0; canvas < 2; ++canvas) {
        if (canvas != canvases->shown && canvases->pixmaps[canvas] != XCB_NONE)
            xcb_free_pixmap(setter_.get(), canvases->pixmaps[canvas]);
        if (canvases->segments[canvas] != 0)
            xcb_shm_detach(setter_.get(), canvases->segments[canvas]);
    }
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
    const Canvases& canvases = *canvases_;
    std::uint8_t* canvas = canvases.BlockOf(canvases.next).data();
    if (!canvases.format.IsNative()) {
        std::vector<std::uint32_t> native(std::size_t(layout_.width) * layout_.height);
        if (!FillEach(picture, layout_, native.data(), layout_.width))
            return false;
        PackPixels(native, layout_.width, layout_.height, canvases.format, canvas);
        return true;
    }
    // Where no monitor lies is black, whatever the canvas held before.
    if (!TilesScreen(layout_))
        std::memset(canvas, 0, canvases.Size());
    return FillEach(picture, layout_, reinterpret_cast<std::uint32_t*>(canvas), int(canvases.format.stride / 4));
}

bool Painting::Draw(const PixelRows& picture) const {
    return DrawMonitors(picture);
}

bool Painting::Draw(const PlainPicture& picture) const {
    return DrawMonitors(picture);
}

// The old background is freed only once ours stands in its place: ours of
// another size by us, another setter's by ending what it retained.
bool Painting::Finish() {
    Canvases& canvases = *canvases_;
    xcb_connection_t* c = setter_.get();
    if (!canvases.pixmapsShared)
        Upload(canvases);
    InstallOnRoot(setter_, atoms_, canvases.pixmaps[canvases.next]);
    if (!setter_.Synced())
        return false;
    canvases.shown = canvases.next;
    canvases.next = 1 - canvases.next;
    if (!retained_)
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    retained_ = true;
    bool freeing = retired_ != nullptr;
    Free(retired_);
    if (previous_ != XCB_NONE && !IsOurs(previous_) && IsLivePixmap(setter_, previous_)) {
        xcb_kill_client(c, previous_);
        freeing = true;
    }
    return !freeing || setter_.Synced();
}

void Painting::Upload(const Canvases& canvases) {
    int width = canvases.width, height = canvases.height;
    if (canvases.segments[0] != 0)
        xcb_shm_put_image(setter_.get(), canvases.pixmaps[canvases.next], gc_, width, height, 0, 0, width, height, 0, 0,
                          canvases.format.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, canvases.segments[0], 0);
    else
        UploadInBands(canvases);
}

// As many rows to a request as the server takes in one.
void Painting::UploadInBands(const Canvases& canvases) {
    xcb_connection_t* c = setter_.get();
    int height = canvases.height;
    std::size_t stride = canvases.format.stride;
    std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    int rows = std::max(1, int(std::min<std::size_t>(limit / stride, height)));
    const std::uint8_t* pixels = canvases.BlockOf(0).data();
    for (int y = 0; y < height; y += rows) {
        int count = std::min(rows, height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, canvases.pixmaps[canvases.next], gc_, canvases.width, count, 0, y, 0,
                      canvases.format.depth, std::uint32_t(stride * count), pixels + stride * y);
    }
}

// Ending the client behind a pixmap of ours would end this connection.
bool Painting::IsOurs(xcb_pixmap_t pixmap) const {
    const xcb_setup_t* setup = xcb_get_setup(setter_.get());
    return (pixmap & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace x11

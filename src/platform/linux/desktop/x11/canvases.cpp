/*
 * Keeps a picture's pixels in one block of memory and copies them into new X pixmaps, through a
 * MIT-SHM segment or through the socket. Canvas::Make finds the pixel format, allocates the block
 * and, if asked, attaches it. A failed attach leaves segment_ at 0, which is how Upload knows to
 * send the pixels in bands instead.
 */
#include "desktop/x11/canvases.h"

#include "base/host_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace x11 {

SharedBlock::SharedBlock(std::size_t size)
    : size_(size), fd_(host::calls.memfd_create("kelvane-background", MFD_CLOEXEC)) {
    // A new memory file is empty, and touching a mapping past its end raises SIGBUS. One that
    // cannot be sized is dropped for an anonymous mapping.
    if (fd_.Valid() && host::calls.ftruncate(fd_.Get(), off_t(size)) != 0)
        fd_.Reset();
    void* address = host::calls.mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                     MAP_SHARED | (fd_.Valid() ? 0 : MAP_ANONYMOUS), fd_.Get(), 0);
    if (address != MAP_FAILED)
        address_ = static_cast<std::uint8_t*>(address);
}

SharedBlock::~SharedBlock() {
    if (address_ != nullptr)
        munmap(address_, size_);
}

namespace {

// Descriptors pass only over a socket of this machine's own.
bool OverLocalSocket(xcb_connection_t* connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

}  // namespace

bool AskSharedMemory(const XConnection& x) {
    xcb_connection_t* c = x.get();
    if (!HasExtension(x, &xcb_shm_id) || !OverLocalSocket(c))
        return false;
    auto version = Ask(c, xcb_shm_query_version(c), xcb_shm_query_version_reply);
    // Version 1.2 gives 102 and passes, 1.1 gives 101 and does not; 2.0 gives 200.
    return version && version->major_version * 100 + version->minor_version >= 102;
}

std::unique_ptr<Canvas> Canvas::Make(const XConnection& x, int width, int height, bool sharedMemory) {
    std::optional<PixelFormat> format = RootPixelFormat(x, width);
    if (!format)
        return nullptr;
    auto canvas = std::make_unique<Canvas>(x, width, height, *format);
    if (canvas->data() == nullptr)
        return nullptr;
    if (sharedMemory)
        canvas->segment_ = canvas->Attach();
    return canvas;
}

Canvas::Canvas(const XConnection& x, int width, int height, const PixelFormat& format)
    : x_(x), width_(width), height_(height), format_(format), block_(format.stride * std::size_t(height)) {}

Canvas::~Canvas() {
    if (segment_ != 0)
        xcb_shm_detach(x_.get(), segment_);
}

// Without a segment, the pixels go through the socket.
xcb_shm_seg_t Canvas::Attach() const {
    xcb_connection_t* c = x_.get();
    int fd = block_.fd();
    if (fd < 0 || (fd = host::calls.fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0)  // the connection closes the one it sends
        return 0;
    xcb_shm_seg_t segment = xcb_generate_id(c);
    // The last argument makes the server's mapping read-only. Waiting for the verdict here lets a
    // refusal fall back to the socket.
    return x_.Took(xcb_shm_attach_fd_checked(c, segment, fd, 1)) ? segment : 0;
}

// The caller owns the pixmap. Nothing here waits: a refusal turns up later among the events, and
// the server reads the segment only when it reaches the request, so the canvas must stay unchanged
// until a round trip such as Synced.
xcb_pixmap_t Canvas::Upload(xcb_gcontext_t gc) const {
    xcb_connection_t* c = x_.get();
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, format_.depth, pixmap, x_.root(), width_, height_);
    if (segment_ != 0)
        xcb_shm_put_image(c, pixmap, gc, width_, height_, 0, 0, width_, height_, 0, 0, format_.depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
    else
        UploadInBands(pixmap, gc);
    return pixmap;
}

// As many rows to a request as the server takes in one.
void Canvas::UploadInBands(xcb_pixmap_t pixmap, xcb_gcontext_t gc) const {
    xcb_connection_t* c = x_.get();
    std::size_t stride = format_.stride;
    // The maximum length counts units of four bytes. With 65535 units, less the 24-byte header,
    // 262116 bytes remain; at a stride of 7680 that is 34 rows a request, so 1080 rows take 32
    // requests, the last of 26 rows. At least one row is taken, or the loop would never advance.
    std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    int rows = std::max(1, int(std::min<std::size_t>(limit / stride, height_)));
    const std::uint8_t* pixels = data();
    for (int y = 0; y < height_; y += rows) {
        int count = std::min(rows, height_ - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width_, count, 0, y, 0, format_.depth,
                      std::uint32_t(stride * count), pixels + stride * y);
    }
}

}  // namespace x11

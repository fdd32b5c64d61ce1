#include "desktop/x11/painting.h"

#include "desktop/x11/fill.h"
#include "desktop/x11/properties.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace x11 {

namespace {

// Shared memory kept from change to change, which the decoding child draws
// into and the server reads: a fresh block for each change would cost the
// kernel more, zeroing its pages, than drawing into it does. A memory file,
// so MIT-SHM can be handed its descriptor; a shared mapping without one
// where the system gives no such file.
class SharedBlock {
public:
    // The block of `size` bytes; null when the system gives none.
    std::uint8_t* Get(std::size_t size) {
        if (size == size_)
            return address_;
        Release();
        fd_ = memfd_create("kelvane-background", MFD_CLOEXEC);
        if (fd_ >= 0 && ftruncate(fd_, off_t(size)) != 0)
            Release();
        void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | (fd_ < 0 ? MAP_ANONYMOUS : 0), fd_, 0);
        if (address == MAP_FAILED) {
            Release();
            return nullptr;
        }
        address_ = static_cast<std::uint8_t*>(address);
        size_ = size;
        return address_;
    }
    // -1 when the block has no descriptor.
    int fd() const { return fd_; }

private:
    void Release() {
        if (address_ != nullptr)
            munmap(address_, size_);
        if (fd_ >= 0)
            close(fd_);
        address_ = nullptr;
        size_ = 0;
        fd_ = -1;
    }

    int fd_ = -1;
    std::uint8_t* address_ = nullptr;
    std::size_t size_ = 0;
};

SharedBlock SharedPixels;

// Descriptors pass only over a socket of this machine's own.
bool OverLocalSocket(xcb_connection_t* connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

} // namespace

Painting::Painting(const std::string& display, const Layout& layout) : layout_(layout), setter_(display) {
    if (setter_.Usable())
        format_ = RootPixelFormat(setter_, layout.width);
    if (format_)
        canvas_ = SharedPixels.Get(Size());
    if (canvas_ == nullptr)
        return;
    AttachShared();
    CreatePixmap();
}

bool Painting::Draw(const PixelRows& picture) const {
    if (!format_->IsNative()) {
        std::vector<std::uint32_t> canvas(std::size_t(layout_.width) * layout_.height);
        for (const Rect& monitor : layout_.monitors)
            FillMonitor(picture, monitor, canvas.data(), layout_.width);
        PackPixels(canvas, layout_.width, layout_.height, *format_, canvas_);
        return true;
    }
    // Where no monitor lies is black, whatever the last change left.
    if (!TilesScreen(layout_))
        std::memset(canvas_, 0, Size());
    for (const Rect& monitor : layout_.monitors)
        FillMonitor(picture, monitor, reinterpret_cast<std::uint32_t*>(canvas_), int(format_->stride / 4));
    return true;
}

xcb_pixmap_t Painting::Finish() {
    xcb_connection_t* c = setter_.get();
    Send();
    xcb_free_gc(c, gc_);
    // The server's hold on the shared memory is a resource of the
    // connection, and would be retained with it.
    if (segment_ != 0)
        xcb_shm_detach(c, segment_);
    if (!setter_.Synced())
        return XCB_NONE;
    InstallOnRoot(setter_, pixmap_);
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    if (setter_.Synced())
        return pixmap_;
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_DESTROY_ALL);
    xcb_flush(c);
    return XCB_NONE;
}

// The server maps the block itself where it is handed the descriptor
// (MIT-SHM 1.2, a local socket); otherwise the pixels go through the
// socket.
void Painting::AttachShared() {
    xcb_connection_t* c = setter_.get();
    if (SharedPixels.fd() < 0 || !HasExtension(setter_, &xcb_shm_id) || !OverLocalSocket(c))
        return;
    int fd = fcntl(SharedPixels.fd(), F_DUPFD_CLOEXEC, 0); // the connection closes the one it sends
    if (fd < 0)
        return;
    xcb_shm_seg_t segment = xcb_generate_id(c);
    if (setter_.Took(xcb_shm_attach_fd_checked(c, segment, fd, 1)))
        segment_ = segment;
}

void Painting::CreatePixmap() {
    xcb_connection_t* c = setter_.get();
    pixmap_ = xcb_generate_id(c);
    gc_ = xcb_generate_id(c);
    xcb_create_pixmap(c, format_->depth, pixmap_, setter_.root(), layout_.width, layout_.height);
    xcb_create_gc(c, gc_, pixmap_, 0, nullptr);
}

void Painting::Send() {
    int width = layout_.width, height = layout_.height;
    if (segment_ != 0)
        xcb_shm_put_image(setter_.get(), pixmap_, gc_, width, height, 0, 0, width, height, 0, 0, format_->depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
    else
        SendInBands();
}

// As many rows to a request as the server takes in one.
void Painting::SendInBands() {
    xcb_connection_t* c = setter_.get();
    int height = layout_.height;
    std::size_t stride = format_->stride;
    std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    int rows = std::max(1, int(std::min<std::size_t>(limit / stride, height)));
    for (int y = 0; y < height; y += rows) {
        int count = std::min(rows, height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, layout_.width, count, 0, y, 0, format_->depth,
                      std::uint32_t(stride * count), canvas_ + stride * y);
    }
}

} // namespace x11

// The canvas the picture is drawn into: memory of the screen's size shared
// with the server, kept from change to change, whose picture is copied into
// a new pixmap for each change (see x11/painting.h).
#pragma once

#include "desktop/x11/connection.h"
#include "desktop/x11/pixel_format.h"
#include "base/unique_fd.h"

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace x11 {

// Shared memory kept from change to change, which the decoding child draws
// into and the server copies from: fresh memory for each change would cost
// the kernel more, zeroing its pages, than drawing into it does. A memory
// file, so MIT-SHM can be handed its descriptor; a shared mapping without
// one where the system gives no such file.
class SharedBlock {
public:
    explicit SharedBlock(std::size_t size);
    ~SharedBlock();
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

// Whether the server maps shared memory handed as a descriptor (MIT-SHM
// 1.2).
bool AskSharedMemory(const XConnection& x);

// Of one screen size: the memory, and the server's segment over it where
// it maps it.
class Canvas {
public:
    // A canvas in the root's pixel format, handed to the server where
    // `sharedMemory`; none when the server has no format we draw or the
    // system no memory.
    static std::unique_ptr<Canvas> Make(const XConnection& x, int width, int height, bool sharedMemory);
    Canvas(const XConnection& x, int width, int height, const PixelFormat& format);
    // Lets the server's segment go.
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    const PixelFormat& format() const { return format_; }
    std::uint8_t* data() const { return block_.data(); }
    std::size_t Size() const { return format_.stride * std::size_t(height_); }

    // A new pixmap with the canvas's picture in it.
    xcb_pixmap_t Upload(xcb_gcontext_t gc) const;

private:
    xcb_shm_seg_t Attach() const;
    void UploadInBands(xcb_pixmap_t pixmap, xcb_gcontext_t gc) const;

    const XConnection& x_;
    int width_, height_;
    PixelFormat format_;
    SharedBlock block_;
    xcb_shm_seg_t segment_ = 0;
};

}  // namespace x11

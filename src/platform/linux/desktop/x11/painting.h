// The new background in the making, on a connection of its own: a pixmap,
// and the shared memory the picture is drawn into. The pixmap is retained
// past the connection's end once it is the root's background; until then,
// anything that fails leaves the server's resources to go with the
// connection.
#pragma once

#include "desktop/x11/connection.h"
#include "desktop/x11/monitors.h"
#include "desktop/x11/pixel_format.h"
#include "picture/pixel_rows.h"

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11 {

class Painting {
public:
    // Connects to the X server named `display`.
    Painting(const std::string& display, const Layout& layout);
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;

    bool Ready() const { return pixmap_ != XCB_NONE; }

    // Draws the picture into the shared memory. It runs in the decoding
    // child, so it speaks to no server.
    bool Draw(const PixelRows& picture) const;

    // Sends the drawing, makes the pixmap the root's background and retains
    // it; none when the server fails us.
    xcb_pixmap_t Finish();

private:
    std::size_t Size() const { return format_->stride * std::size_t(layout_.height); }
    void AttachShared();
    void CreatePixmap();
    void Send();
    void SendInBands();

    const Layout& layout_;
    XConnection setter_;
    std::optional<PixelFormat> format_;
    std::uint8_t* canvas_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t pixmap_ = XCB_NONE;
};

} // namespace x11

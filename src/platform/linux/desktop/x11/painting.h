// The setter's side of the server: the X root's one connection, kept from
// change to change (see x11/kept_root.h), and a canvas of the screen's size in memory shared with
// the server, which the drawing (ours, or the decoding child's) goes into.
// Each picture is copied from it into a pixmap of its own, made for it: a
// compositor or a transparent terminal may go on reading the pixmap it was
// shown for a while after the next change, so a pixmap once on screen is
// never written again, and nothing is ever drawn where the server may be
// reading.
//
// Once a background of ours stands, the connection's resources are
// retained past its end, so the background outlives us; the properties that
// name it let the next setter free them, which ends the connection if we
// are still here.
#pragma once

#include "desktop/x11/canvases.h"
#include "desktop/x11/connection.h"
#include "desktop/x11/monitors.h"
#include "desktop/x11/properties.h"
#include "picture/bmp/pixel_rows.h"
#include "picture/plain_picture.h"

#include <memory>
#include <string>

namespace x11 {

class Painting {
public:
    // Connects to the X server named `display`.
    explicit Painting(const std::string& display);
    // Leaves the server the pixmap on screen and nothing else of ours.
    ~Painting();
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;

    // Asks the layout and the root's pixmap in one round trip, and readies
    // canvases of the screen's size; false when the server fails us.
    bool Prepare();
    const Layout& layout() const { return layout_; }
    const XConnection& connection() const { return setter_; }
    // Whether the server stopped answering us.
    bool Hung() const { return setter_.Hung(); }

    // Draws the picture into the canvas. It runs in the decoding child, so
    // it speaks to no server.
    bool Draw(const PixelRows& picture) const;
    // The same from a plain picture's file, in this process; false when the
    // file no longer holds its rows.
    bool Draw(const PlainPicture& picture) const;

    // Copies the drawing into a new pixmap and makes that the root's
    // background, then frees the one before it, ours or the setter's before
    // us; false when the server fails us.
    bool Finish();

private:
    bool IsOurs(xcb_pixmap_t pixmap) const;
    template <typename Picture>
    bool DrawMonitors(const Picture& picture) const;

    XConnection setter_;
    RootAtoms atoms_;
    bool randrMonitors_ = false;
    bool sharedMemory_ = false;
    bool retained_ = false;
    xcb_gcontext_t gc_ = 0;
    Layout layout_{0, 0, {}};
    xcb_pixmap_t previous_ = XCB_NONE;  // the setter's before us
    xcb_pixmap_t shown_ = XCB_NONE;     // ours on screen
    xcb_pixmap_t before_ = XCB_NONE;    // ours of the change before
    std::unique_ptr<Canvas> canvas_;
};

}  // namespace x11

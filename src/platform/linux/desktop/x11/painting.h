// The setter's side of the server: a connection of its own, kept from
// change to change, and two canvases drawn in turn, each shared memory and
// a pixmap, so that a change never draws into the pixmap on screen. Where
// the server makes pixmaps over shared memory, the drawing (ours, or the
// decoding child's) is the pixmap, and no pixel is copied on its way there;
// elsewhere it is uploaded into a pixmap of the server's own.
//
// Once a background of ours stands, the connection's resources are
// retained past its end, so the background outlives us; the properties that
// name it let the next setter free them, which ends the connection if we
// are still here.
#pragma once

#include "desktop/x11/connection.h"
#include "desktop/x11/monitors.h"
#include "desktop/x11/pixel_format.h"
#include "desktop/x11/properties.h"
#include "picture/pixel_rows.h"
#include "picture/plain_picture.h"

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace x11 {

class SharedBlock;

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

    // Draws the picture into the canvas not on screen. It runs in the
    // decoding child, so it speaks to no server.
    bool Draw(const PixelRows& picture) const;
    // The same from a plain picture's file, in this process; false when the
    // file no longer holds its rows.
    bool Draw(const PlainPicture& picture) const;

    // Makes the drawing the root's background, then frees the pixmap of the
    // setter before us; false when the server fails us.
    bool Finish();

private:
    struct Canvases;
    std::unique_ptr<Canvases> MakeCanvases();
    bool AddBlock(Canvases& canvases);
    xcb_shm_seg_t Attach(const SharedBlock& block);
    void Free(std::unique_ptr<Canvases>& canvases);
    void Leave(const std::unique_ptr<Canvases>& canvases);
    void Renew();
    void Upload(const Canvases& canvases);
    void UploadInBands(const Canvases& canvases);
    bool IsOurs(xcb_pixmap_t pixmap) const;
    template <typename Picture> bool DrawMonitors(const Picture& picture) const;

    XConnection setter_;
    RootAtoms atoms_;
    bool randrMonitors_ = false;
    bool sharedMemory_ = false, sharedPixmaps_ = false;
    bool retained_ = false;
    xcb_gcontext_t gc_ = 0;
    Layout layout_{0, 0, {}};
    xcb_pixmap_t previous_ = XCB_NONE;
    // Those of the screen's size, and until ours stands in their place,
    // those of its size before, one of them on screen.
    std::unique_ptr<Canvases> canvases_, retired_;
};

} // namespace x11

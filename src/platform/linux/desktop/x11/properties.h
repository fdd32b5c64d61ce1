// The root's background pixmap as the X desktop conventions name it, in
// _XROOTPMAP_ID and ESETROOT_PMAP_ID, so that compositors and transparent
// terminals find it and the next setter can free it.
#pragma once

#include <xcb/xproto.h>

namespace x11 {

class XConnection;

// The two properties' atoms, made once for a connection; none when the
// server did not answer.
struct RootAtoms {
    xcb_atom_t root = XCB_ATOM_NONE, esetroot = XCB_ATOM_NONE;
};

RootAtoms InternRootAtoms(const XConnection& x);

// The questions about the pixmap the setter before us left, asked beside
// others to share their round trip.
struct PreviousQuestions {
    xcb_get_property_cookie_t root, esetroot;
};

PreviousQuestions AskPreviousRootPixmap(const XConnection& x, const RootAtoms& atoms);

// The pixmap that the setter before us left for the next one to free: only
// when both properties name the same one.
xcb_pixmap_t PreviousRootPixmap(const XConnection& x, const PreviousQuestions& asked);

// A stale property may name a freed pixmap or, its number reused, a window
// of some live client; a window has a geometry too.
bool IsLivePixmap(const XConnection& x, xcb_drawable_t id);

// Names `pixmap` in both properties and makes it the root's background,
// repainting the root.
void InstallOnRoot(const XConnection& x, const RootAtoms& atoms, xcb_pixmap_t pixmap);

}  // namespace x11

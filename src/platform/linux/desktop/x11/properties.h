// The root's background pixmap as the X desktop conventions name it, in
// _XROOTPMAP_ID and ESETROOT_PMAP_ID, so that compositors and transparent
// terminals find it and the next setter can free it.
#pragma once

#include <xcb/xproto.h>

namespace x11 {

class XConnection;

// The pixmap that the setter before us left for the next one to free: only
// when both properties name the same one.
xcb_pixmap_t PreviousRootPixmap(const XConnection& x);

// A stale property may name a freed pixmap or, its number reused, a window
// of some live client; a window has a geometry too.
bool IsLivePixmap(const XConnection& x, xcb_drawable_t id);

// Names `pixmap` in both properties and makes it the root's background.
void InstallOnRoot(const XConnection& x, xcb_pixmap_t pixmap);

} // namespace x11

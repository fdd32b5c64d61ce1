#include "desktop/x11/properties.h"

#include "desktop/x11/connection.h"

#include <cstdint>
#include <cstring>

namespace x11 {

namespace {

xcb_atom_t AtomNamed(const XConnection& x, const char* name, bool create) {
    xcb_connection_t* c = x.get();
    auto reply = Ask(c, xcb_intern_atom(c, create ? 0 : 1, std::uint16_t(std::strlen(name)), name), xcb_intern_atom_reply);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_pixmap_t PixmapProperty(const XConnection& x, const char* name) {
    xcb_connection_t* c = x.get();
    xcb_atom_t property = AtomNamed(x, name, false);
    if (property == XCB_ATOM_NONE)
        return XCB_NONE;
    auto reply = Ask(c, xcb_get_property(c, 0, x.root(), property, XCB_ATOM_PIXMAP, 0, 1), xcb_get_property_reply);
    if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 || reply->value_len != 1)
        return XCB_NONE;
    return *static_cast<xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
}

} // namespace

xcb_pixmap_t PreviousRootPixmap(const XConnection& x) {
    xcb_pixmap_t root = PixmapProperty(x, "_XROOTPMAP_ID");
    return root == PixmapProperty(x, "ESETROOT_PMAP_ID") ? root : XCB_NONE;
}

bool IsLivePixmap(const XConnection& x, xcb_drawable_t id) {
    xcb_connection_t* c = x.get();
    if (!Ask(c, xcb_get_geometry(c, id), xcb_get_geometry_reply))
        return false;
    return !Ask(c, xcb_query_tree(c, id), xcb_query_tree_reply);
}

void InstallOnRoot(const XConnection& x, xcb_pixmap_t pixmap) {
    xcb_connection_t* c = x.get();
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root(), AtomNamed(x, name, true), XCB_ATOM_PIXMAP, 32, 1,
                            &pixmap);
    xcb_change_window_attributes(c, x.root(), XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, x.root(), 0, 0, 0, 0);
}

} // namespace x11

/*
 * Reads and replaces the two root properties that name the background pixmap, and sets that
 * background. The atoms come first, since the other steps name the properties by them; the old
 * pixmap must be read before InstallOnRoot overwrites the properties. Questions are sent apart
 * from reading their replies, so several can share a wait.
 */
#include "desktop/x11/properties.h"

#include "desktop/x11/connection.h"

#include <cstdint>
#include <cstring>

namespace x11 {

namespace {

xcb_intern_atom_cookie_t AskAtom(const XConnection& x, const char* name) {
    // The 0 lets the server create a missing atom, so none means that the request failed.
    return xcb_intern_atom(x.get(), 0, std::uint16_t(std::strlen(name)), name);
}

xcb_atom_t AtomOf(const XConnection& x, xcb_intern_atom_cookie_t cookie) {
    auto reply = Ask(x.get(), cookie, xcb_intern_atom_reply);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_pixmap_t PixmapOf(const XConnection& x, xcb_get_property_cookie_t cookie) {
    auto reply = Ask(x.get(), cookie, xcb_get_property_reply);
    // value_len counts units of the format, so this guarantees exactly one 32-bit id to read.
    if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 || reply->value_len != 1)
        return XCB_NONE;
    return *static_cast<xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

RootAtoms InternRootAtoms(const XConnection& x) {
    xcb_intern_atom_cookie_t root = AskAtom(x, "_XROOTPMAP_ID"), esetroot = AskAtom(x, "ESETROOT_PMAP_ID");
    return {AtomOf(x, root), AtomOf(x, esetroot)};
}

PreviousQuestions AskPreviousRootPixmap(const XConnection& x, const RootAtoms& atoms) {
    xcb_connection_t* c = x.get();
    return {xcb_get_property(c, 0, x.root(), atoms.root, XCB_ATOM_PIXMAP, 0, 1),
            xcb_get_property(c, 0, x.root(), atoms.esetroot, XCB_ATOM_PIXMAP, 0, 1)};
}

xcb_pixmap_t PreviousRootPixmap(const XConnection& x, const PreviousQuestions& asked) {
    xcb_pixmap_t root = PixmapOf(x, asked.root);
    // Two missing properties compare equal as well, and still give none.
    return root == PixmapOf(x, asked.esetroot) ? root : XCB_NONE;
}

bool IsLivePixmap(const XConnection& x, xcb_drawable_t id) {
    xcb_connection_t* c = x.get();
    xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c, id);
    xcb_query_tree_cookie_t tree = xcb_query_tree(c, id);
    // Geometry answers for pixmaps and windows, the tree for windows only. Both replies are taken
    // before deciding, so neither is left in the queue.
    bool drawable = Ask(c, geometry, xcb_get_geometry_reply) != nullptr;
    bool window = Ask(c, tree, xcb_query_tree_reply) != nullptr;
    return drawable && !window;
}

void InstallOnRoot(const XConnection& x, const RootAtoms& atoms, xcb_pixmap_t pixmap) {
    xcb_connection_t* c = x.get();
    for (xcb_atom_t property : {atoms.root, atoms.esetroot})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root(), property, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    // A new background repaints nothing by itself, so the clear has to follow it; its zero width
    // and height reach to the root's far edges.
    xcb_change_window_attributes(c, x.root(), XCB_CW_BACK_PIXMAP, &pixmap);
    // With exposures: what clients drew on the root is gone, and a
    // compositor that repaints only on an event (xcompmgr) is told to.
    xcb_clear_area(c, 1, x.root(), 0, 0, 0, 0);
}

}  // namespace x11

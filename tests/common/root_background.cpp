/*
 * Asks the X server over a connection of its own whether a root pixmap property exists with the
 * right type, format and length.
 */
#include "root_background.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

bool RootHasBackground(const Xvfb& server) {
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* value = nullptr;
    // True asks for an existing atom without making one, so None means no client has named the
    // property yet.
    Atom name = XInternAtom(display, "_XROOTPMAP_ID", True);
    bool named = name != None &&
                 XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1, False, XA_PIXMAP, &type, &format,
                                    &count, &left, &value) == Success &&
                 type == XA_PIXMAP && format == 32 && count == 1;
    if (value != nullptr)
        XFree(value);
    XCloseDisplay(display);
    return named;
}

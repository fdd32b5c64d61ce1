/*
 * Adds up what the X server holds by listing its clients and querying them one at a time, with
 * protocol errors ignored meanwhile, since clients may leave between requests.
 */
#include "x_resources.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

std::ostream& operator<<(std::ostream& out, const ServerUse& use) {
    return out << use.clients << " clients, " << use.resources << " resources, " << use.pixmapBytes << " pixmap bytes, "
               << use.sharedSegments << " shared segments";
}

namespace {

// A client that leaves between two questions about it counts for nothing.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

ServerUse MeasureServer(Display* display) {
    // The handler is process-wide, and Xlib's default one would end the process on an error.
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    ServerUse use;
    XResClient* clients = nullptr;
    XResQueryClients(display, &use.clients, &clients);
    Atom segment = XInternAtom(display, "ShmSeg", False);
    for (int i = 0; i < use.clients; ++i) {
        // Starts at 0 so that the loop below reads nothing when the query fails.
        int types = 0;
        XResType* counts = nullptr;
        XResQueryClientResources(display, clients[i].resource_base, &types, &counts);
        for (int t = 0; t < types; ++t) {
            use.resources += counts[t].count;
            if (counts[t].resource_type == segment)
                use.sharedSegments += counts[t].count;
        }
        XFree(counts);
        unsigned long bytes = 0;
        XResQueryClientPixmapBytes(display, clients[i].resource_base, &bytes);
        use.pixmapBytes += bytes;
    }
    XFree(clients);
    // Brings in any outstanding errors while they are still ignored, before the old handler
    // returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    return use;
}

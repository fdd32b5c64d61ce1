// What an X server holds for all its clients together, read through
// X-Resource. Xlib stays out of this header (see xvfb.h).
#pragma once

#include <ostream>

typedef struct _XDisplay Display;

struct ServerUse {
    int clients = 0;
    long resources = 0;
    unsigned long pixmapBytes = 0;
    // Shared memory the server holds for clients, retained ones included.
    long sharedSegments = 0;
    bool operator==(const ServerUse&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ServerUse& use);

// As the server answers now, for every client `display` can see.
ServerUse MeasureServer(Display* display);

// sway's own background program (swaybg) kept from covering ours. sway 1.10
// puts a new surface of the background layer over those before it (its
// scene keeps them in the order they came), where 1.7 put it under them; it
// starts swaybg anew, for whatever background its configuration names, on
// every reload, every output command and every output that comes. Given a
// picture it cannot read, swaybg leaves its surfaces clear, and every
// output takes the background given to `*`; so sway is told that at once
// whenever it may have started swaybg anew, which the holder hears among
// sway's events while it runs.
#pragma once

#include "wayland/sway_ipc.h"

namespace holder {

class SwayWatch {
public:
    // Hears the session's sway, when there is one.
    SwayWatch();

    // Readable when sway has said something; -1 without sway.
    int fd() const { return events_.fd(); }
    // Tells sway to draw no background of its own.
    void Clear();
    // Reads what sway has said, and clears its background again when
    // that may have started swaybg anew.
    void Heard();

private:
    SwayEvents events_;
};

}  // namespace holder

// One holder at a time on a display. The holder whose background is up
// listens on a socket of its own in XDG_RUNTIME_DIR named after the display;
// a newer holder, once its own picture is up, connects to it, and the older
// one goes at once. The picture before is thus never taken away before the
// next one is there, whichever of two background surfaces the compositor
// puts on top.
#pragma once

#include "desktop/wayland/wayland_client.h"
#include "unique_fd.h"

namespace holder {

class Handover {
public:
    // Ends the holder before (waiting until the deadline for it to go) and
    // takes its place. False when there is no place to listen.
    bool TakeOver(wayland::Clock::time_point deadline);
    // Readable once a newer holder has taken over.
    int fd() const { return listener_.Get(); }

private:
    UniqueFd listener_;
};

}  // namespace holder

// One holder at a time on a display. The holder whose background is up
// listens on the holder socket; Kelvane hands it each new picture there,
// and a newer holder, once its own picture is up, tells it to make way, and
// it goes at once. The picture before is thus never taken away before the
// next one is there, whichever of two background surfaces the compositor
// puts on top.
#pragma once

#include "desktop/wayland/wayland_client.h"
#include "base/unique_fd.h"

namespace holder {

// One call on the socket: a picture to show (answered on `caller`), the
// word to make way, or a call of another version (answered with ours);
// none of them when the caller is not our user or says nothing sound in
// time.
struct Call {
    UniqueFd caller;
    UniqueFd picture;
    bool makeWay = false;
    bool otherVersion = false;
};

class Handover {
public:
    // Ends the holder before (waiting until the deadline for it to go) and
    // takes its place. False when there is no place to listen.
    bool TakeOver(wayland::Clock::time_point deadline);
    // Readable when a call waits.
    int fd() const { return listener_.Get(); }
    // Takes the call waiting.
    Call Answer();

private:
    UniqueFd listener_;
};

}  // namespace holder

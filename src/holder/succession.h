// One holder at a time on a display. The holder whose background is up
// listens on the holder socket; a newer holder, once its own picture is up,
// tells it to make way, and it goes at once. The picture before is thus
// never taken away before the next one is there, whichever of two
// background surfaces the compositor puts on top.
#pragma once

#include "wayland/wayland_client.h"
#include "base/unique_fd.h"

namespace holder {

// Ends the holder before (waiting until the deadline for it to go) and
// takes its place: the socket it now listens on. Not valid when there is
// no place to listen.
UniqueFd TakeOver(wayland::Clock::time_point deadline);

}  // namespace holder

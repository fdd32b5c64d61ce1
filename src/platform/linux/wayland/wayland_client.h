// A client connection to the session's Wayland compositor, and waiting on it
// with a deadline: a compositor that hangs must not freeze the rotation, and
// libwayland's own waits have none.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <functional>
#include <memory>

namespace wayland {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
using Display = std::unique_ptr<wl_display, DisplayCloser>;

// The compositor WAYLAND_DISPLAY names (a socket name in XDG_RUNTIME_DIR,
// or an absolute path); none when it is unset or does not answer. libwayland
// would take "wayland-0" for an unset one, which may be another session's.
Display ConnectToSession();

// Dispatches events until `done` holds. False when the deadline passes first
// or the connection fails.
bool DispatchUntil(wl_display* display, Clock::time_point deadline, const std::function<bool()>& done);

// Waits until the compositor has handled every request sent so far.
bool Roundtrip(wl_display* display, Clock::time_point deadline);

}  // namespace wayland

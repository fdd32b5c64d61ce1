/*
 * Waits on a Wayland connection with polls bounded by a deadline. Roundtrip queues a sync callback
 * and gives DispatchUntil a flag to test; that loop runs the handlers already queued, tests the
 * condition, then has AwaitEvents flush and poll before it reads more from the socket.
 */
#include "wayland/wayland_client.h"

#include <poll.h>

#include <cerrno>
#include <string>

#include "base/environment.h"
#include "base/host_calls.h"

namespace wayland {

namespace {

// Sends what is queued and waits for something to read. False at the
// deadline or on a broken connection.
bool AwaitEvents(wl_display* display, Clock::time_point deadline) {
    for (;;) {
        bool flushed = wl_display_flush(display) >= 0;
        // EAGAIN only means that the socket's send buffer is full; the poll then watches POLLOUT
        // as well, and the next turn flushes the rest.
        if (!flushed && errno != EAGAIN)
            return false;
        // Rounded up: 0.4 ms left polls for 1 ms, where rounding down would give 0 and end the
        // wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready = {wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0};
        int count = host::calls.poll(&ready, 1, int(left.count()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || (ready.revents & (POLLERR | POLLNVAL)))
            return false;
        if (ready.revents & (POLLIN | POLLHUP))
            return true;
    }
}

void MarkDone(void* data, wl_callback* callback, uint32_t) {
    if (data != nullptr)
        *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

constexpr wl_callback_listener kSyncListener = {MarkDone};

}  // namespace

Display ConnectToSession() {
    std::string name(EnvValue("WAYLAND_DISPLAY"));
    if (name.empty())
        return nullptr;
    return Display(wl_display_connect(name.c_str()));
}

bool DispatchUntil(wl_display* display, Clock::time_point deadline, const std::function<bool()>& done) {
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0)
            return false;
        if (done())
            return true;
        // Nonzero means that events are already queued, so they are dispatched before any wait.
        if (wl_display_prepare_read(display) != 0)
            continue;
        if (!AwaitEvents(display, deadline)) {
            // A prepared read must end in a read or a cancel, or other reading threads would stay
            // blocked.
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0)
            return false;
    }
}

// A callback left behind by a failed wait forgets the flag, which is gone
// by the time it may answer.
bool Roundtrip(wl_display* display, Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    if (callback == nullptr)
        return false;
    wl_callback_add_listener(callback, &kSyncListener, &done);
    bool finished = DispatchUntil(display, deadline, [&] { return done; });
    if (!finished)
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(callback), nullptr);
    return finished;
}

}  // namespace wayland

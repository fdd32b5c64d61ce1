/*
 * Counts background changes on the server's root window by turning new values of the _XROOTPMAP_ID
 * property into a running total. The constructor subscribes, Look waits briefly and drains the
 * event queue, and WaitForChanges repeats Look until the total reaches the count asked for. Both
 * use the display unchecked, so connected() must be true first.
 */
#include "root_watcher.h"

#include <X11/Xlib.h>
#include <poll.h>

using Clock = std::chrono::steady_clock;

RootWatcher::RootWatcher(const Xvfb& server) : display_(XOpenDisplay(server.name().c_str())) {
    if (display_ == nullptr)
        return;
    backgroundAtom_ = XInternAtom(display_, "_XROOTPMAP_ID", False);
    // The XSync returns once the server has handled this request, so a change made after
    // construction is not missed.
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XSync(display_, False);
}

RootWatcher::~RootWatcher() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

void RootWatcher::TakeEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == backgroundAtom_ &&
            event.xproperty.state == PropertyNewValue)
            ++changes_;
    }
}

void RootWatcher::Look(int milliseconds) {
    // poll sees only the socket; events Xlib has already queued are still counted, because
    // TakeEvents runs whatever poll returns.
    pollfd ready{ConnectionNumber(display_), POLLIN, 0};
    poll(&ready, 1, milliseconds);
    TakeEvents();
}

bool RootWatcher::WaitForChanges(long count, std::chrono::seconds stall, const std::function<void()>& meanwhile) {
    auto deadline = Clock::now() + stall;
    for (long seen = changes_; changes_ < count;) {
        Look(10);
        meanwhile();
        if (changes_ != seen) {
            seen = changes_;
            deadline = Clock::now() + stall;
        }
        if (Clock::now() > deadline)
            return false;
    }
    return true;
}

ServerUse RootWatcher::Measure() const {
    // A round trip first: a connection closed before this was asked is gone
    // from the server by the time the answer comes.
    XSync(display_, False);
    return MeasureServer(display_);
}

/*
 * Counts new values of the root window's _XROOTPMAP_ID property over an X connection, and adds up
 * the clients, resources and pixmap bytes the server reports. The constructor subscribes,
 * WaitForChanges polls the socket, and TakeEvents turns queued events into the count in changes_.
 * Measure asks over the same connection. When the display does not open, display_ stays null, and
 * the waiting and measuring calls must not be used.
 */
#include "root_watcher.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <poll.h>


using Clock = std::chrono::steady_clock;

std::ostream& operator<<(std::ostream& out, const ServerUse& use) {
    return out << use.clients << " clients, " << use.resources << " resources, " << use.pixmapBytes
               << " pixmap bytes";
}

RootWatcher::RootWatcher(const Xvfb& server) : display_(XOpenDisplay(server.name().c_str())) {
    if (display_ == nullptr)
        return;
    backgroundAtom_ = XInternAtom(display_, "_XROOTPMAP_ID", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    // The server has handled the subscription once this returns, so a change made after
    // construction is counted.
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

bool RootWatcher::WaitForChanges(long count, std::chrono::seconds stall, const std::function<void()>& meanwhile) {
    // The deadline is for one stall, not the whole wait. With a stall of 5 seconds, changes at 4
    // and 8 seconds keep the wait alive until 13.
    auto deadline = Clock::now() + stall;
    for (long seen = changes_; changes_ < count;) {
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        poll(&ready, 1, 10);
        // Called whatever poll returned, because Xlib may already have read events off the socket
        // into its own queue.
        TakeEvents();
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
    ServerUse use;
    XResClient* clients = nullptr;
    XResQueryClients(display_, &use.clients, &clients);
    // The clients listed include this watcher's own connection, so compare measurements made with
    // the same watchers open.
    for (int i = 0; i < use.clients; ++i) {
        int types = 0;
        XResType* counts = nullptr;
        XResQueryClientResources(display_, clients[i].resource_base, &types, &counts);
        for (int t = 0; t < types; ++t)
            use.resources += counts[t].count;
        XFree(counts);
        unsigned long bytes = 0;
        XResQueryClientPixmapBytes(display_, clients[i].resource_base, &bytes);
        use.pixmapBytes += bytes;
    }
    XFree(clients);
    return use;
}

// A connection to an X server through XCB, which reports a lost or refusing
// server on the connection and leaves the rest to us. Whoever waits on it
// holds it to a deadline (x11/deadline.h).
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

namespace x11 {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The server's answer to a question; none when it refused or is gone. A
// refusal is an answer here, not a failure of the change.
template <typename Cookie, typename Fetch>
auto Ask(xcb_connection_t* connection, Cookie cookie, Fetch fetch) {
    xcb_generic_error_t* error = nullptr;
    Reply<std::remove_pointer_t<decltype(fetch(connection, cookie, &error))>> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

class XConnection {
public:
    // Within the server's deadline (see x11/deadline.h).
    explicit XConnection(const std::string& name);
    ~XConnection() {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Usable() const { return screen_ != nullptr && !Lost(); }
    bool Lost() const { return connection_ == nullptr || xcb_connection_has_error(connection_) != 0; }
    // Lost because the server stopped answering (see x11/deadline.h).
    bool Hung() const { return hung_; }
    void MarkHung() const { hung_ = true; }
    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }

    // True when the server has answered every request so far and refused
    // none; the refusal of a request that has no reply waits among the
    // events, which we select none of.
    bool Synced() const;

    // Whether the server is still there, told without writing to it: a
    // kept connection whose server is gone would raise SIGPIPE. Refusals
    // still waiting among the events are dropped.
    bool StillThere() const;

    // Waits for a checked request; true when the server took it.
    bool Took(xcb_void_cookie_t cookie) const;

private:
    const xcb_screen_t* NthScreen(int number) const;

    int screenNumber_ = 0;  // before the connection, which sets it
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
    mutable bool hung_ = false;
};

bool HasExtension(const XConnection& x, xcb_extension_t* extension);

}  // namespace x11

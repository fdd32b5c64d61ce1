/*
 * Opens a connection to an X server with standard error silenced meanwhile, and tells what state
 * it is in. The constructor connects, then looks up the screen, without which the connection is
 * not usable. Synced and StillThere both empty the event queue, so a refusal read by one is not
 * seen by the next call.
 */
#include "desktop/x11/connection.h"

#include "desktop/x11/deadline.h"
#include "base/host_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace x11 {

namespace {

// libxcb writes a server's reason for refusing us (no room, no
// authorisation) straight to standard error; the console is the user's.
// (An attempt left to a hung server that refuses us once it wakes still
// writes it.)
xcb_connection_t* ConnectQuietly(const std::string& name, int* screen) {
    int saved = host::calls.fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    int null = host::calls.open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirected only when the old descriptor was saved, since it could not be put back otherwise.
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    xcb_connection_t* connection = ConnectWithin(name, screen);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (null >= 0)
        close(null);
    return connection;
}

}  // namespace

XConnection::XConnection(const std::string& name) : connection_(ConnectQuietly(name, &screenNumber_)) {
    if (!Lost())
        screen_ = NthScreen(screenNumber_);
}

bool XConnection::Synced() const {
    // Any request with a reply would do: the server works in order, so this reply comes after the
    // errors of all earlier requests.
    auto reply = Ask(connection_, xcb_get_input_focus(connection_), xcb_get_input_focus_reply);
    bool refused = false;
    // Type 0 marks an error. The loop runs on after the first, to free every event.
    for (xcb_generic_event_t* event; (event = xcb_poll_for_event(connection_)) != nullptr; std::free(event))
        refused = refused || event->response_type == 0;
    return reply != nullptr && !refused && !Lost();
}

bool XConnection::StillThere() const {
    if (!Usable())
        return false;
    for (xcb_generic_event_t* event; (event = xcb_poll_for_event(connection_)) != nullptr;)
        std::free(event);
    return !Lost();
}

bool XConnection::Took(xcb_void_cookie_t cookie) const {
    // The cookie must come from a _checked request. A lost connection can also give no error,
    // hence the test of Lost.
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    bool took = error == nullptr && !Lost();
    std::free(error);
    return took;
}

const xcb_screen_t* XConnection::NthScreen(int number) const {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (; screens.rem > 0 && number > 0; --number)
        xcb_screen_next(&screens);
    // A number past the last screen runs the iterator out and gives null.
    return screens.rem > 0 ? screens.data : nullptr;
}

bool HasExtension(const XConnection& x, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(x.get(), extension);
    return data != nullptr && data->present;
}

}  // namespace x11

// Around a private Xvfb for each test: a display that hangs up after the
// connection setup, and a plain client that looks at what the desktop did.
#pragma once

#include "desktop/x11/root.h"
#include "picture_on_root.h"
#include "xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A display that passes the connection setup on to `server` and then hangs
// up: a server lost while a client is still opening its connection.
class SetupThenHangUp {
public:
    explicit SetupThenHangUp(const Xvfb& server);
    ~SetupThenHangUp();
    SetupThenHangUp(const SetupThenHangUp&) = delete;
    SetupThenHangUp& operator=(const SetupThenHangUp&) = delete;

    bool listening() const { return listener_ >= 0; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    void Serve(int serverNumber);

    int listener_ = -1;
    int number_ = -1;
    std::thread thread_;
};

// A connection of the test's own. Its requests may fail without ending the
// test: errors are counted while it works.
class Observer {
public:
    explicit Observer(const Xvfb& server);
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    // The pixmap a root property names, or None.
    Pixmap PropertyPixmap(const char* property) const;
    bool Exists(Drawable drawable) const;
    // The drawable's pixels as 0x00RRGGBB, rows top-down; empty on failure.
    std::vector<std::uint32_t> Pixels(Drawable drawable, int width, int height) const;
    // Sets a root property, as another wallpaper setter would.
    void SetProperty(const char* property, Atom type, unsigned long value) const;

private:
    Display* display_;
};

// A picture of `width` x `height` whose pixel at (x, y) is colour(x, y).
Picture MakePicture(int width, int height, const std::function<std::uint32_t(int, int)>& colour);

// The desktop on `server`: DISPLAY names it, and the desktop has asked
// whether it answers, as a change does first.
struct DesktopSession {
    explicit DesktopSession(const Xvfb& server) {
        server.Select();
        opened = kX11RootDesktop.answers();
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    bool opened;
};

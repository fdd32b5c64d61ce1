// A private Xvfb for each test, a display that hangs up after the connection
// setup, and a plain client that looks at what the desktop did.
#pragma once

#include "desktop/x11root.h"
#include "picture/picture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// An Xvfb of our own, started with -noreset so the background outlives its
// last client, and always stopped when this goes.
class Xvfb {
public:
    // On a display number the server finds free, or on `number` when given;
    // started() tells whether the server came up.
    explicit Xvfb(const std::vector<std::string>& options, int number = -1);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool started() const { return number_ >= 0; }
    int number() const { return number_; }
    std::string name() const { return ":" + std::to_string(number_); }
    // Makes this server the one that DISPLAY names.
    void Select() const;
    // Ends the server at once, as a crash would, and reaps it.
    void Kill();

private:
    pid_t pid_ = -1;
    int number_ = -1;
};

// An Xvfb on a display number of our own, away from those that servers pick
// for themselves from 0 up, so that no other test takes the number while our
// server is down; null when none could be started.
std::unique_ptr<Xvfb> StartOnOwnDisplay(const std::vector<std::string>& options);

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

// Runs a program of the X utilities against `server`; true when it exits 0.
bool RunAgainst(const Xvfb& server, const std::vector<std::string>& command);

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

// The desktop connected to `server` while this lives.
struct DesktopSession {
    explicit DesktopSession(const Xvfb& server) {
        server.Select();
        opened = OpenX11Desktop();
    }
    ~DesktopSession() { CloseX11Desktop(); }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    bool opened;
};

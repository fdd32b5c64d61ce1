// The X root as the desktop keeps it from change to change: one connection,
// the painting's, through which the root is asked, checked and drawn. It is
// kept until DISPLAY names another server, another setter ends it, the
// server stops answering, or the process ends; its background outlives it
// (see x11/painting.h).
#pragma once

#include "desktop/x11/connection.h"
#include "desktop/x11/painting.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace x11 {

// Draws the picture with the painting; false when there is no picture.
using PictureSource = std::function<bool(Painting& painting)>;

class X11Root {
public:
    X11Root() = default;
    // Leaves the server our background alone; a child that inherited the
    // root leaves its connection to the parent.
    ~X11Root();
    X11Root(const X11Root&) = delete;
    X11Root& operator=(const X11Root&) = delete;

    // Whether the kept connection is still there, or else a new one to the
    // server DISPLAY names. A server that stopped answering us costs one
    // wait: after it, no connection is tried until an attempt left apart
    // ends (see x11/deadline.h).
    bool Answers();

    // The kept connection while it is there and DISPLAY names its server;
    // none otherwise.
    const XConnection* Kept() const;

    // Shows the picture `source` draws, on every monitor. False when no
    // server answers, there is no picture or the server fails us; the
    // background is then left as it was wherever the server still allows.
    bool Show(const PictureSource& source);

private:
    bool StillKept(const char* display) const;
    void Connect(std::string display);
    Painting* Ready();

    std::unique_ptr<Painting> painting_;
    std::string display_;  // the server DISPLAY named when it was made
    pid_t owner_ = 0;
};

// The one the X root desktop keeps.
X11Root& KeptX11Root();

}  // namespace x11

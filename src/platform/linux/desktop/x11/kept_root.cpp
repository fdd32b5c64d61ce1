#include "desktop/x11/kept_root.h"

#include "desktop/x11/deadline.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

namespace x11 {

X11Root::~X11Root() {
    if (owner_ != getpid())
        (void)painting_.release();
}

bool X11Root::StillKept(const char* display) const {
    return painting_ && display != nullptr && display_ == display && painting_->connection().StillThere();
}

// The connection before ends first: its shared memory is freed, and what
// it retained stays for the new one to free by the properties.
void X11Root::Connect(std::string display) {
    painting_.reset();
    painting_ = std::make_unique<Painting>(display);
    display_ = std::move(display);
    owner_ = getpid();
}

bool X11Root::Answers() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr)
        return false;
    if (StillKept(display))
        return true;
    if (painting_ && display_ == display && painting_->Hung()) {
        painting_.reset();
        LeaveAttemptApart(display);
        return false;
    }
    Connect(display);
    return painting_->connection().Usable();
}

const XConnection* X11Root::Kept() const {
    return StillKept(std::getenv("DISPLAY")) ? &painting_->connection() : nullptr;
}

// The painting ready for a change; a new one where another setter ended
// the kept one's connection since it was last looked at. A server that
// stops answering costs the change one wait, not a second one for a new
// connection.
Painting* X11Root::Ready() {
    bool kept = StillKept(std::getenv("DISPLAY"));
    if (!kept && !Answers())
        return nullptr;
    if (painting_->Prepare())
        return painting_.get();
    if (!kept || painting_->Hung())
        return nullptr;
    Connect(display_);
    return painting_->Prepare() ? painting_.get() : nullptr;
}

// A screen too large for the memory at hand costs the change, not the
// process.
bool X11Root::Show(const PictureSource& source) try {
    Painting* painting = Ready();
    return painting != nullptr && source(*painting) && painting->Finish();
} catch (const std::bad_alloc&) {
    return false;
}

X11Root& KeptX11Root() {
    static X11Root root;
    return root;
}

}  // namespace x11

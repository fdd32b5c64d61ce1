// A client that watches the root window of the test's own X server: how
// often the background changed, and what the server holds.
#pragma once

#include "x_resources.h"
#include "xvfb.h"

#include <chrono>
#include <functional>
#include <ostream>

class RootWatcher {
public:
    explicit RootWatcher(const Xvfb& server);
    ~RootWatcher();
    RootWatcher(const RootWatcher&) = delete;
    RootWatcher& operator=(const RootWatcher&) = delete;

    bool connected() const { return display_ != nullptr; }
    // Waits until the root's background has been set `count` times since
    // this began watching; false when `stall` passes without one. `meanwhile`
    // runs between looks.
    bool WaitForChanges(long count, std::chrono::seconds stall, const std::function<void()>& meanwhile);
    // Counts the changes the server reports within `milliseconds`.
    void Look(int milliseconds);
    long changes() const { return changes_; }
    ServerUse Measure() const;

private:
    void TakeEvents();

    // Xlib's own header stays out of this one: its macros (None, Bool)
    // clash with the test framework's names.
    struct _XDisplay* display_;
    unsigned long backgroundAtom_ = 0;
    long changes_ = 0;
};

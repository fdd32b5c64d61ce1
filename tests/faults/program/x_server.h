// A virtual X server of the test's own, and a client that watches its root
// window: how often the background changed, and what the server holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class XServer {
public:
    explicit XServer(const std::vector<std::string>& options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool started() const { return number_ >= 0; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    pid_t pid_ = -1;
    int number_ = -1;
};

// What the server holds for all its clients together.
struct ServerUse {
    int clients = 0;
    long resources = 0;
    unsigned long pixmapBytes = 0;
    bool operator==(const ServerUse&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ServerUse& use);

class RootWatcher {
public:
    explicit RootWatcher(const XServer& server);
    ~RootWatcher();
    RootWatcher(const RootWatcher&) = delete;
    RootWatcher& operator=(const RootWatcher&) = delete;

    bool connected() const { return display_ != nullptr; }
    // Waits until the root's background has been set `count` times since
    // this began watching; false when `stall` passes without one. `meanwhile`
    // runs between looks.
    bool WaitForChanges(long count, std::chrono::seconds stall, const std::function<void()>& meanwhile);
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

#include "desktop/x11/deadline.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How often the watcher looks at the sockets it watches.
constexpr std::chrono::milliseconds kLook{50};

struct Watch {
    int fd;
    std::chrono::milliseconds silence;
    int queued;                 // bytes written and not yet taken by the server
    Clock::time_point takenAt;  // when that last changed
    bool passed = false;
};

// One thread for every watched connection, started with the first. It is
// never joined, nor its state freed: the kept setter's clean-up at the
// process's end is watched too, after other statics are gone. A decoding
// child, which has no such thread, never watches.
struct Watcher {
    std::mutex mutex;
    std::condition_variable watching;
    std::list<Watch> watches;
    bool started = false;
};

Watcher& TheWatcher() {
    static Watcher* watcher = new Watcher;
    return *watcher;
}

// The watcher's calls go around the host-call table: the fault sweep fails
// the calls of the one thread it follows, in their order.
int Queued(int fd) {
    int queued = 0;
    return ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Under the lock, so that a watch ends before its connection closes the
// descriptor, which would be another's to shut down.
[[noreturn]] void KeepWatch(Watcher& watcher) {
    std::unique_lock<std::mutex> lock(watcher.mutex);
    for (;;) {
        watcher.watching.wait(lock, [&watcher] { return !watcher.watches.empty(); });
        watcher.watching.wait_for(lock, kLook);
        Clock::time_point now = Clock::now();
        for (Watch& watch : watcher.watches) {
            int queued = Queued(watch.fd);
            if (queued != watch.queued) {
                watch.queued = queued;
                watch.takenAt = now;
            } else if (!watch.passed && now - watch.takenAt >= watch.silence) {
                shutdown(watch.fd, SHUT_RDWR);
                watch.passed = true;
            }
        }
    }
}

}  // namespace

ServerDeadline::ServerDeadline(const XConnection& x, std::chrono::milliseconds silence) : x_(x) {
    if (x.Lost())
        return;
    fd_ = xcb_get_file_descriptor(x.get());
    Watcher& watcher = TheWatcher();
    std::lock_guard<std::mutex> lock(watcher.mutex);
    if (!watcher.started)
        try {
            std::thread(KeepWatch, std::ref(watcher)).detach();
            watcher.started = true;
        } catch (const std::system_error&) {
            fd_ = -1;  // no deadline where the system gives no thread
            return;
        }
    watcher.watches.push_back({fd_, silence, Queued(fd_), Clock::now()});
    watcher.watching.notify_one();
}

ServerDeadline::~ServerDeadline() {
    if (fd_ < 0)
        return;
    Watcher& watcher = TheWatcher();
    std::lock_guard<std::mutex> lock(watcher.mutex);
    for (auto watch = watcher.watches.begin(); watch != watcher.watches.end(); ++watch)
        if (watch->fd == fd_) {
            if (watch->passed)
                x_.MarkHung();
            watcher.watches.erase(watch);
            break;
        }
}

namespace {

// An attempt to connect, shared by the one who asked and the thread that
// makes it; whichever is last frees the connection if nobody took it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screen = 0;
};

std::mutex AttemptsMutex;
bool AttemptWaiting = false;  // one left behind that has not ended yet

void Connect(std::shared_ptr<Attempt> attempt, std::string name) {
    xcb_connection_t* connection = xcb_connect(name.c_str(), &attempt->screen);
    {
        std::lock_guard<std::mutex> lock(attempt->mutex);
        attempt->finished = true;
        if (!attempt->abandoned) {
            attempt->connection = connection;
            attempt->done.notify_one();
            return;
        }
    }
    xcb_disconnect(connection);
    std::lock_guard<std::mutex> lock(AttemptsMutex);
    AttemptWaiting = false;
}

}  // namespace

xcb_connection_t* ConnectWithin(const std::string& name, int* screen) {
    {
        std::lock_guard<std::mutex> lock(AttemptsMutex);
        if (AttemptWaiting)
            return nullptr;
    }
    auto attempt = std::make_shared<Attempt>();
    try {
        std::thread(Connect, attempt, name).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->done.wait_for(lock, kServerSilence, [&attempt] { return attempt->finished; })) {
        attempt->abandoned = true;
        std::lock_guard<std::mutex> attempts(AttemptsMutex);
        AttemptWaiting = true;
        return nullptr;
    }
    *screen = attempt->screen;
    return attempt->connection;
}

void LeaveAttemptApart(const std::string& name) {
    std::lock_guard<std::mutex> lock(AttemptsMutex);
    if (AttemptWaiting)
        return;
    auto attempt = std::make_shared<Attempt>();
    attempt->abandoned = true;
    try {
        std::thread(Connect, attempt, name).detach();
    } catch (const std::system_error&) {
        return;
    }
    AttemptWaiting = true;  // before the attempt can end: it waits for the lock
}

}  // namespace x11

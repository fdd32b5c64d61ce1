/*
 * Starts Xvfb as a child process, learns its display number through a pipe, and watches that
 * display as an ordinary X client. XServer's constructor returns once the number has arrived or
 * the wait has failed, so started() must be true before name() is handed to a RootWatcher. The
 * watcher counts background changes from events and measures usage by asking the server. Destroy
 * watchers before their server, since Xlib by default ends the process when a connection breaks.
 */
#include "x_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(60);
constexpr auto kStopDeadline = std::chrono::seconds(20);

// The number the server writes to its -displayfd once it takes clients.
int ReadDisplayNumber(int fd) {
    // Digits are gathered a byte at a time up to the newline, so "12\n" gives 12. End of file, an
    // empty line or the deadline gives -1.
    std::string text;
    auto deadline = Clock::now() + kStartDeadline;
    while (Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1)
            return -1;
        if (c == '\n')
            return text.empty() ? -1 : std::atoi(text.c_str());
        text += c;
    }
    return -1;
}

bool Reaped(pid_t pid) {
    auto deadline = Clock::now() + kStopDeadline;
    // waitpid returns 0 while the child still runs. Its process number or an error ends the wait,
    // so true means there is nothing left to wait for.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

XServer::XServer(const std::vector<std::string>& options) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // Both ends close on exec by default. The flag is cleared on the child's write end alone,
        // so that Xvfb inherits the descriptor named in its arguments.
        fcntl(ends[1], F_SETFD, 0);
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null, fd);
        // With -displayfd the server picks a free display number itself. -noreset keeps it from
        // resetting when its last client leaves, which would clear the root window's properties
        // between clients.
        std::vector<std::string> words = {"Xvfb", "-displayfd", std::to_string(ends[1]), "-noreset", "-nolisten",
                                          "tcp"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop its write end before reading. Otherwise a server that dies early would
    // never show as end of file, and the read loop would last the full start deadline.
    close(ends[1]);
    if (pid_ > 0)
        number_ = ReadDisplayNumber(ends[0]);
    close(ends[0]);
}

XServer::~XServer() {
    // This guard matters beyond tidiness: kill with -1 would signal every process the user may
    // signal.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (!Reaped(pid_)) {
        kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this wait can block without a deadline of its own.
        waitpid(pid_, nullptr, 0);
    }
}

std::ostream& operator<<(std::ostream& out, const ServerUse& use) {
    return out << use.clients << " clients, " << use.resources << " resources, " << use.pixmapBytes
               << " pixmap bytes";
}

RootWatcher::RootWatcher(const XServer& server) : display_(XOpenDisplay(server.name().c_str())) {
    if (display_ == nullptr)
        return;
    backgroundAtom_ = XInternAtom(display_, "_XROOTPMAP_ID", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    // Waits for the server to take the event selection, so no change after construction is missed.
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
        // Deleting the property also sends a PropertyNotify, with another state, and does not
        // count.
        if (event.type == PropertyNotify && event.xproperty.atom == backgroundAtom_ &&
            event.xproperty.state == PropertyNewValue)
            ++changes_;
    }
}

bool RootWatcher::WaitForChanges(long count, std::chrono::seconds stall, const std::function<void()>& meanwhile) {
    auto deadline = Clock::now() + stall;
    // `seen` starts at the present total, because `count` is measured from construction: after 2
    // changes, waiting for 3 needs one more.
    for (long seen = changes_; changes_ < count;) {
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        // The 10 millisecond limit keeps `meanwhile` running even when the server sends nothing.
        poll(&ready, 1, 10);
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
    for (int i = 0; i < use.clients; ++i) {
        int types = 0;
        XResType* counts = nullptr;
        // The server answers with one count per resource type, and resource_base tells it which
        // client is meant.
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

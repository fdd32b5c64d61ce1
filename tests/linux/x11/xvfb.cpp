/*
 * Runs a private X server for a test and gives the test ways to act on it. The constructor forks
 * Xvfb and waits on a pipe for its display number; if that fails, the child is killed and reaped
 * and number_ stays -1. From then on the number is what ties the parts together: programs get it
 * through DISPLAY, the Xlib connection opens it by name, and the relay that hangs up after setup
 * connects to its abstract socket. Every client therefore needs a server that has started.
 */
#include "xvfb.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded CI machine may take long to start a server.
constexpr auto StartDeadline = std::chrono::seconds(60);
constexpr auto StopDeadline = std::chrono::seconds(20);

void SilenceStandardStreams() {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        dup2(null, fd);
}

// Runs in a forked child and must not return, or the child would carry on with the test. The
// pointers borrow from `command`, which outlives the call. _exit skips the exit handlers and
// stream buffers copied from the parent; 127 is the shell's status for a command not found.
[[noreturn]] void Exec(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// The display number Xvfb writes to its -displayfd once it takes clients;
// -1 when it ends or the deadline passes first.
int ReadDisplayNumber(int fd) {
    std::string text;
    auto deadline = Clock::now() + StartDeadline;
    while (Clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        // Waiting a second at a time lets the loop look at the deadline again. If Xvfb dies, the
        // closed pipe wakes poll at once and the read below finds end of file, giving -1 without
        // the full wait.
        if (poll(&wait, 1, 1000) <= 0)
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

// waitpid gives 0 only while the child still runs; its pid, or -1 when there is no such child,
// both count as gone.
bool Reaped(pid_t pid, Clock::time_point deadline) {
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int TrappedErrors = 0;

// Xlib has one error handler for the whole process, so while a trap lives, errors of other
// connections are counted too.
int TrapError(Display*, XErrorEvent*) {
    ++TrappedErrors;
    return 0;
}

// Counts the observer's failed requests instead of letting Xlib end the
// test; the handler in force before comes back afterwards.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display), before_(XSetErrorHandler(TrapError)) {
        TrappedErrors = 0;
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(before_);
    }
    bool Failed() const {
        // Errors come back asynchronously; the round trip makes sure those of earlier requests
        // have been counted.
        XSync(display_, False);
        return TrappedErrors != 0;
    }

private:
    Display* display_;
    XErrorHandler before_;
};

// Moves a channel down to bit 0 and fits it to 8 bits: pixel 0x123456 with mask 0xFF00 gives
// 0x3400 >> 8 = 0x34.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
    unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    int bits = std::popcount(mask);
    return std::uint32_t(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

// A server that goes away fails the observer's requests instead of ending
// the test.
void KeepTestRunning(Display*, void*) {}

// Linux's abstract socket for display `number`, the one libxcb tries first.
sockaddr_un DisplaySocket(int number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // Byte 0 of sun_path stays NUL, which marks the name as abstract: no file appears on disk, and
    // the name is free again once its socket closes.
    std::memcpy(address.sun_path + 1, path.c_str(), path.size());
    return address;
}

socklen_t DisplaySocketLength(int number) {
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::string("/tmp/.X11-unix/X" + std::to_string(number)).size());
}

bool ReadFully(int fd, std::vector<char>& bytes, std::size_t count) {
    std::size_t start = bytes.size();
    bytes.resize(start + count);
    for (std::size_t done = 0; done < count;) {
        ssize_t got = read(fd, bytes.data() + start + done, count - done);
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

bool WriteFully(int fd, const std::vector<char>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

// Rounds up to the protocol's 4-byte units: 5 becomes 8, while 0 and 8 stay as they are.
std::size_t Padded(std::size_t length) {
    return (length + 3) / 4 * 4;
}

// The client's setup request, little-endian as ours is: a 12-byte head whose
// last lengths announce the authorisation name and data behind it.
bool PassSetupRequest(int client, int server) {
    std::vector<char> request;
    if (!ReadFully(client, request, 12))
        return false;
    auto word = [&](int at) { return std::size_t(std::uint8_t(request[at]) | std::uint8_t(request[at + 1]) << 8); };
    return ReadFully(client, request, Padded(word(6)) + Padded(word(8))) && WriteFully(server, request);
}

// The server's answer: an 8-byte head whose last word counts the 4-byte
// units behind it.
bool PassSetupReply(int server, int client) {
    std::vector<char> reply;
    if (!ReadFully(server, reply, 8))
        return false;
    // Low byte first: bytes 0x10 and 0x01 make 272 units, so 1088 bytes follow. The casts keep a
    // signed char from turning bytes above 127 negative.
    std::size_t units = std::uint8_t(reply[6]) | std::uint8_t(reply[7]) << 8;
    return ReadFully(server, reply, units * 4) && WriteFully(client, reply);
}

} // namespace

SetupThenHangUp::SetupThenHangUp(const Xvfb& server) {
    // From 4000 up, clear of the numbers StartOnOwnDisplay tries, which end at 3398.
    int first = 4000 + getpid() % 3000;
    for (int number = first; number < first + 100 && listener_ < 0; ++number) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = DisplaySocket(number);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), DisplaySocketLength(number)) == 0 && listen(fd, 8) == 0) {
            listener_ = fd;
            number_ = number;
        } else {
            close(fd);
        }
    }
    // Started last, because Serve reads listener_ from its own thread.
    if (listener_ >= 0)
        thread_ = std::thread(&SetupThenHangUp::Serve, this, server.number());
}

SetupThenHangUp::~SetupThenHangUp() {
    if (listener_ < 0)
        return;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    // Closed after the join, so that the descriptor number cannot be reused while Serve may still
    // pass it to accept4.
    close(listener_);
}

void SetupThenHangUp::Serve(int serverNumber) {
    // The loop's step closes the client whether or not the relay worked; that is the hang-up.
    for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(client)) {
        int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = DisplaySocket(serverNumber);
        if (connect(server, reinterpret_cast<sockaddr*>(&address), DisplaySocketLength(serverNumber)) == 0 &&
            PassSetupRequest(client, server))
            PassSetupReply(server, client);
        close(server);
    }
}

Xvfb::Xvfb(const std::vector<std::string>& options, int number) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // A test that crashes takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Clears close-on-exec in the child alone, so Xvfb inherits the write end while the read
        // end still closes at the exec.
        fcntl(fds[1], F_SETFD, 0);
        SilenceStandardStreams();
        std::vector<std::string> command{"Xvfb"};
        if (number >= 0)
            command.push_back(":" + std::to_string(number));
        command.insert(command.end(), {"-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp"});
        command.insert(command.end(), options.begin(), options.end());
        Exec(command);
    }
    // The parent's copy of the write end has to go first, or the death of Xvfb would never show as
    // end of file.
    close(fds[1]);
    if (pid_ > 0)
        number_ = ReadDisplayNumber(fds[0]);
    close(fds[0]);
    if (pid_ > 0 && number_ < 0)
        Kill();
}

Xvfb::~Xvfb() {
    if (pid_ <= 0)
        return;
    // SIGTERM lets Xvfb remove its lock file and socket; SIGKILL follows only when StopDeadline
    // has passed.
    kill(pid_, SIGTERM);
    if (!Reaped(pid_, Clock::now() + StopDeadline))
        Kill();
}

void Xvfb::Select() const {
    setenv("DISPLAY", name().c_str(), 1);
}

void Xvfb::Kill() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Makes a second Kill and the destructor do nothing, so a reused pid is never signalled.
    // number_ is kept: started() stays true and name() still gives the old display.
    pid_ = -1;
}

std::unique_ptr<Xvfb> StartOnOwnDisplay(const std::vector<std::string>& options) {
    int first = 300 + getpid() % 3000;
    // A number in use makes Xvfb exit without reporting one, so started() is false and the next is
    // tried. Process 12345 begins at 300 + 345 = 645 and gives up after 744.
    for (int number = first; number < first + 100; ++number) {
        auto server = std::make_unique<Xvfb>(options, number);
        if (server->started())
            return server;
    }
    return nullptr;
}

bool RunAgainst(const Xvfb& server, const std::vector<std::string>& command) {
    pid_t pid = fork();
    if (pid == 0) {
        // Set in the child only, leaving the test's own DISPLAY alone.
        setenv("DISPLAY", server.name().c_str(), 1);
        SilenceStandardStreams();
        Exec(command);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Leaves display_ null when the server cannot be reached; check display() before calling the other
// methods, as root() reads through it.
Observer::Observer(const Xvfb& server) : display_(XOpenDisplay(server.name().c_str())) {
    if (display_ != nullptr)
        XSetIOErrorExitHandler(display_, KeepTestRunning, nullptr);
}

Observer::~Observer() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

Pixmap Observer::PropertyPixmap(const char* property) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = None;
    if (XGetWindowProperty(display_, root(), XInternAtom(display_, property, False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1)
        pixmap = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr)
        XFree(data);
    return pixmap;
}

bool Observer::Exists(Drawable drawable) const {
    ErrorTrap trap(display_);
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    // The geometry itself is not used: a drawable that is gone raises an error, which the trap
    // counts.
    XGetGeometry(display_, drawable, &root, &x, &y, &width, &height, &border, &depth);
    return !trap.Failed();
}

std::vector<std::uint32_t> Observer::Pixels(Drawable drawable, int width, int height) const {
    ErrorTrap trap(display_);
    XImage* image = XGetImage(display_, drawable, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    // The channel masks are the default visual's, so the drawable must share its pixel layout for
    // the colours to come out right.
    const Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            pixels.push_back(Channel(pixel, visual->red_mask) << 16 | Channel(pixel, visual->green_mask) << 8 |
                             Channel(pixel, visual->blue_mask));
        }
    XDestroyImage(image);
    return pixels;
}

void Observer::SetProperty(const char* property, Atom type, unsigned long value) const {
    // Xlib reads format 32 data as an array of long, which is why a whole unsigned long is passed
    // for one item.
    XChangeProperty(display_, root(), XInternAtom(display_, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display_, False);
}

Picture MakePicture(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(colour(x, y));
    return picture;
}

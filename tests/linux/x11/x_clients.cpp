/*
 * Lets a test meet an X server from two sides. One part listens on a local socket, and its thread
 * carries each client's setup request to the real server and the answer back before closing both
 * ends. The other is an Xlib client that reads and sets root properties and turns drawables into
 * 24-bit colours; its existence checks and pixel reads run under a trap whose error count is
 * shared by the whole process.
 */
#include "x_clients.h"

#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// Global because an Xlib error handler gets no pointer of the caller's own. Each new trap zeroes
// it, so traps must not overlap.
int TrappedErrors = 0;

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
        // Errors arrive late: one still on its way would otherwise reach the restored handler, and
        // Xlib's default one exits.
        XSync(display_, False);
        XSetErrorHandler(before_);
    }
    bool Failed() const {
        XSync(display_, False);
        return TrappedErrors != 0;
    }

private:
    Display* display_;
    XErrorHandler before_;
};

// Brings a channel to eight bits, dropping low bits or filling them with zeros. With mask 0xF800
// the shift is 11 and the width 5, so a full 31 becomes 31 << 3 = 248, not 255.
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
    // Byte 0 stays zero, which marks the name as abstract.
    std::memcpy(address.sun_path + 1, path.c_str(), path.size());
    return address;
}

// An abstract name is exactly as long as this length says, so counting the zeros behind the path
// would name another socket.
socklen_t DisplaySocketLength(int number) {
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 +
                     std::string("/tmp/.X11-unix/X" + std::to_string(number)).size());
}

// Appends `count` bytes, looping because a stream may deliver fewer per read. End of stream is a
// failure too, and `bytes` has then already grown.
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
    // Both fields are padded to four bytes: an 18-byte name with 16 bytes of data makes 20 + 16 =
    // 36 bytes behind the head.
    return ReadFully(client, request, Padded(word(6)) + Padded(word(8))) && WriteFully(server, request);
}

// The server's answer: an 8-byte head whose last word counts the 4-byte
// units behind it.
bool PassSetupReply(int server, int client) {
    std::vector<char> reply;
    if (!ReadFully(server, reply, 8))
        return false;
    std::size_t units = std::uint8_t(reply[6]) | std::uint8_t(reply[7]) << 8;
    return ReadFully(server, reply, units * 4) && WriteFully(client, reply);
}

}  // namespace

SetupThenHangUp::SetupThenHangUp(const Xvfb& server) {
    // Process 12345 starts at 4345, so tests running side by side tend to try different numbers;
    // where one is taken, bind fails and the next is tried.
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
    // Started last, since Serve reads listener_. When no number was free there is no thread, and
    // the destructor has nothing to join.
    if (listener_ >= 0)
        thread_ = std::thread(&SetupThenHangUp::Serve, this, server.number());
}

SetupThenHangUp::~SetupThenHangUp() {
    if (listener_ < 0)
        return;
    // Shutdown wakes the thread out of accept4. The close waits for the join, or the descriptor
    // could be reused while Serve still accepts on it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

void SetupThenHangUp::Serve(int serverNumber) {
    // Clients are served one at a time; the loop's step hangs up on each, whether or not its setup
    // went through.
    for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(client)) {
        int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = DisplaySocket(serverNumber);
        if (connect(server, reinterpret_cast<sockaddr*>(&address), DisplaySocketLength(serverNumber)) == 0 &&
            PassSetupRequest(client, server))
            PassSetupReply(server, client);
        close(server);
    }
}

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
    // Accepts any type so that the check below decides. Xlib hands out 32-bit items as C longs,
    // eight bytes each on 64-bit Linux, hence the cast to unsigned long.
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
    XGetGeometry(display_, drawable, &root, &x, &y, &width, &height, &border, &depth);
    return !trap.Failed();
}

std::vector<std::uint32_t> Observer::Pixels(Drawable drawable, int width, int height) const {
    ErrorTrap trap(display_);
    XImage* image = XGetImage(display_, drawable, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    // A pixmap has no visual, so the channel masks come from the screen's default one; the
    // drawable must share its pixel layout.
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
    XChangeProperty(display_, root(), XInternAtom(display_, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    // Waits until the server has the property, so that other connections see it once this returns.
    XSync(display_, False);
}

Picture MakePicture(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(colour(x, y));
    return picture;
}

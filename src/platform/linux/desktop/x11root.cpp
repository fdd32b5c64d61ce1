// The desktop on an X server's root window. The picture goes into a pixmap
// made on a second, short connection that is retained when it closes, so the
// background outlives us; the properties that name it let the next setter
// free it, and let us free the one before ours.
#include "desktop/x11root.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xinerama.h>
// Xrandr.h brings XRender's own Picture type, which would clash with ours.
#define Picture XRenderPicture
#include <X11/extensions/Xrandr.h>
#undef Picture
#include <fcntl.h>
#include <setjmp.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Xlib's error handler is one for the whole process; ours only counts, so
// that a refused request fails the call at hand instead of ending us.
unsigned long ErrorCount = 0;

int CountError(Display*, XErrorEvent*) {
    ++ErrorCount;
    return 0;
}

// A lost server calls Xlib's I/O error handler, whose default writes to the
// user's console, and then the connection's exit handler, whose default ends
// the process. Ours returns, which leaves the display dead but safe to close.
void MarkLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

// An exit handler can be set only once XOpenDisplay has returned, yet
// XOpenDisplay talks to the server itself: while it runs, the I/O error
// handler jumps out of it instead.
sigjmp_buf* OpenEscape = nullptr;
Display* HalfOpen = nullptr;

int EscapeLostServer(Display* display) {
    if (OpenEscape != nullptr) {
        HalfOpen = display;
        siglongjmp(*OpenEscape, 1);
    }
    return 0;
}

// A display whose server went away is not closed: XCloseDisplay frees what
// a half-done XOpenDisplay had yet to make, and twice what Xlib's extension
// libraries set up from the garbage a dead connection answers with. Its
// socket is closed and the rest kept here, some kilobytes each time a server
// goes away, never destroyed so that it stays known as kept rather than lost.
auto* const Abandoned = new std::vector<Display*>;

void Abandon(Display* display) {
    close(ConnectionNumber(display));
    Abandoned->push_back(display);
}

// Nothing between here and Xlib has a destructor that the jump would skip.
Display* OpenSurvivingLoss(const char* name) {
    sigjmp_buf escape;
    if (sigsetjmp(escape, 0) != 0) {
        OpenEscape = nullptr;
        Abandon(HalfOpen);
        return nullptr;
    }
    OpenEscape = &escape;
    Display* display = XOpenDisplay(name);
    OpenEscape = nullptr;
    return display;
}

// libxcb writes a server's reason for refusing us (no room, no
// authorisation) straight to standard error; the console is the user's.
Display* OpenQuietly(const char* name) {
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    Display* display = OpenSurvivingLoss(name);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (null >= 0)
        close(null);
    return display;
}

class XConnection {
public:
    explicit XConnection(const char* name) {
        XSetErrorHandler(CountError);
        XSetIOErrorHandler(EscapeLostServer);
        display = OpenQuietly(name);
        if (display != nullptr)
            XSetIOErrorExitHandler(display, MarkLost, &lost);
    }
    ~XConnection() {
        if (display != nullptr && lost)
            Abandon(display);
        else if (display != nullptr)
            XCloseDisplay(display);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // True when the server has answered every request so far and none
    // failed since the error count stood at `errorsBefore`.
    bool Synced(unsigned long errorsBefore) {
        XSync(display, False);
        return !lost && ErrorCount == errorsBefore;
    }

    Display* display = nullptr;
    bool lost = false;
};

std::unique_ptr<XConnection> Desktop;

struct Rect {
    int x, y, width, height;
};

struct Layout {
    int width, height;
    std::vector<Rect> monitors;
};

// Asked by name before the extension's library is called: libXrandr and
// libXinerama leak their per-display records on a server without theirs.
// On a lost connection XQueryExtension answers with whatever lay in memory,
// so no extension is called once the server is gone.
bool HasExtension(XConnection& connection, const char* name) {
    int opcode, event, error;
    bool present = XQueryExtension(connection.display, name, &opcode, &event, &error);
    return present && !connection.lost;
}

std::vector<Rect> RandrMonitors(XConnection& connection) {
    Display* display = connection.display;
    int major, minor;
    if (!HasExtension(connection, RANDR_NAME) || !XRRQueryVersion(display, &major, &minor))
        return {};
    if (major * 100 + minor < 105)
        return {};
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    std::vector<Rect> monitors;
    for (int i = 0; i < count; ++i)
        monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    if (info != nullptr)
        XRRFreeMonitors(info);
    return monitors;
}

std::vector<Rect> XineramaMonitors(XConnection& connection) {
    Display* display = connection.display;
    if (!HasExtension(connection, "XINERAMA") || !XineramaIsActive(display))
        return {};
    int count = 0;
    XineramaScreenInfo* info = XineramaQueryScreens(display, &count);
    std::vector<Rect> monitors;
    for (int i = 0; i < count; ++i)
        monitors.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height});
    if (info != nullptr)
        XFree(info);
    return monitors;
}

// Monitors clipped to the screen; the whole screen when the server names none.
Layout ReadLayout(XConnection& connection) {
    Display* display = connection.display;
    Layout layout{DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)), {}};
    std::vector<Rect> found = RandrMonitors(connection);
    if (found.empty() && !connection.lost)
        found = XineramaMonitors(connection);
    for (const Rect& m : found) {
        int left = std::max(m.x, 0), top = std::max(m.y, 0);
        int right = std::min(m.x + m.width, layout.width), bottom = std::min(m.y + m.height, layout.height);
        if (right > left && bottom > top)
            layout.monitors.push_back({left, top, right - left, bottom - top});
    }
    if (layout.monitors.empty())
        layout.monitors.push_back({0, 0, layout.width, layout.height});
    return layout;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether the monitors cover the screen once over.
bool TilesScreen(const Layout& layout) {
    std::int64_t area = 0;
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        const Rect& m = layout.monitors[i];
        area += std::int64_t(m.width) * m.height;
        for (std::size_t j = 0; j < i; ++j)
            if (Overlap(m, layout.monitors[j]))
                return false;
    }
    return area == std::int64_t(layout.width) * layout.height;
}

Rect LargestMonitor(const Layout& layout) {
    return *std::max_element(layout.monitors.begin(), layout.monitors.end(), [](const Rect& a, const Rect& b) {
        return std::int64_t(a.width) * a.height < std::int64_t(b.width) * b.height;
    });
}

// One axis of the fill: for each destination pixel, the two source pixels
// around its centre and the weight (of 256) of the second.
struct Tap {
    int first, second;
    std::uint32_t weight;
};

std::vector<Tap> FillTaps(int destLength, int sourceLength, double scale) {
    // Unscaled, the crop keeps to whole pixels so they stay sharp.
    double offset = scale == 1 ? (sourceLength - destLength) / 2 : (sourceLength - destLength / scale) / 2;
    std::vector<Tap> taps(destLength);
    for (int i = 0; i < destLength; ++i) {
        double at = std::clamp(offset + (i + 0.5) / scale - 0.5, 0.0, sourceLength - 1.0);
        int first = int(at);
        auto weight = std::uint32_t(std::lround((at - first) * 256));
        if (weight == 256) {
            ++first;
            weight = 0;
        }
        taps[i] = {first, std::min(first + 1, sourceLength - 1), weight};
    }
    return taps;
}

// A pixel spread over a 64-bit word, a channel every 16 bits, so that one
// multiplication weighs all three and none carries into the next.
std::uint64_t Spread(std::uint32_t pixel) {
    return (pixel & 0xFF00FF) | std::uint64_t(pixel & 0x00FF00) << 24;
}

std::uint32_t Gather(std::uint64_t spread) {
    return std::uint32_t(spread & 0xFF00FF) | (std::uint32_t(spread >> 24) & 0x00FF00);
}

std::uint64_t Mix(std::uint64_t a, std::uint64_t b, std::uint32_t weight) {
    return ((a * (256 - weight) + b * weight) >> 8) & 0x000000FF00FF00FF;
}

// Source pixels taken one for one, as when the picture is not scaled and
// only cropped.
bool IsStraight(const std::vector<Tap>& taps) {
    for (std::size_t i = 0; i < taps.size(); ++i)
        if (taps[i].weight != 0 || taps[i].first != taps[0].first + int(i))
            return false;
    return true;
}

void ScaleRow(const std::uint32_t* source, const std::vector<Tap>& columns, std::uint64_t* out) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const Tap& c = columns[x];
        out[x] = Mix(Spread(source[c.first]), Spread(source[c.second]), c.weight);
    }
}

// How one monitor is filled: as `feh --bg-fill` does, the picture scaled
// until it covers both sides, centred, the overflow cropped, aspect kept.
struct Fill {
    const Picture& picture;
    Rect monitor;
    std::vector<Tap> columns, rows;
    bool straight;
};

Fill PlanFill(const Picture& picture, const Rect& monitor) {
    double scale = std::max(double(monitor.width) / picture.width, double(monitor.height) / picture.height);
    Fill fill{picture, monitor, FillTaps(monitor.width, picture.width, scale),
              FillTaps(monitor.height, picture.height, scale), false};
    fill.straight = IsStraight(fill.columns);
    return fill;
}

// Rows `begin` to `end` of the monitor. Each source row is scaled across
// once and kept while the rows below still need it; an unscaled picture is
// copied.
void FillRows(const Fill& fill, std::uint32_t* canvas, int stride, int begin, int end) {
    int width = fill.monitor.width;
    std::vector<std::uint64_t> upper(width), lower(width);
    int upperRow = -1, lowerRow = -1;
    auto sourceRow = [&](int row) { return fill.picture.pixels.data() + std::size_t(row) * fill.picture.width; };
    for (int y = begin; y < end; ++y) {
        const Tap& r = fill.rows[y];
        std::uint32_t* out = canvas + std::size_t(fill.monitor.y + y) * stride + fill.monitor.x;
        if (r.weight == 0 && fill.straight) {
            std::copy_n(sourceRow(r.first) + fill.columns[0].first, width, out);
            continue;
        }
        if (r.first == lowerRow) {
            std::swap(upper, lower);
            std::swap(upperRow, lowerRow);
        }
        if (r.first != upperRow) {
            ScaleRow(sourceRow(r.first), fill.columns, upper.data());
            upperRow = r.first;
        }
        if (r.second != lowerRow) {
            ScaleRow(sourceRow(r.second), fill.columns, lower.data());
            lowerRow = r.second;
        }
        for (int x = 0; x < width; ++x)
            out[x] = Gather(Mix(upper[x], lower[x], r.weight));
    }
}

// The rows are shared out among the processors, which the scaling of a large
// screen keeps busy for tens of milliseconds. A thread the system refuses
// leaves its share to this one.
void FillMonitor(const Picture& picture, const Rect& monitor, std::uint32_t* canvas, int stride) {
    Fill fill = PlanFill(picture, monitor);
    int bands = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(8, monitor.height));
    std::vector<std::jthread> helpers;
    for (int band = 1; band < bands; ++band) {
        int begin = monitor.height * band / bands, end = monitor.height * (band + 1) / bands;
        try {
            helpers.emplace_back(FillRows, std::cref(fill), canvas, stride, begin, end);
        } catch (const std::system_error&) {
            FillRows(fill, canvas, stride, begin, end);
        }
    }
    FillRows(fill, canvas, stride, 0, monitor.height / bands);
}

// Where a channel of 8 bits goes in a pixel of the visual's layout.
unsigned long PlaceChannel(std::uint32_t value, unsigned long mask) {
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    unsigned long scaled = bits >= 8 ? (unsigned long)value << (bits - 8) : value >> (8 - bits);
    return scaled << shift;
}

// Shared memory kept from change to change: a fresh block for each would
// cost the kernel more, zeroing its pages, than drawing into it does.
class SharedBlock {
public:
    // The block of `size` bytes; null when the system gives none.
    char* Get(std::size_t size) {
        if (size == size_)
            return address_;
        Release();
        id_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id_ < 0)
            return nullptr;
        void* address = shmat(id_, nullptr, 0);
        // Marked for removal at once, so it goes when we and the server let
        // go of it, however we end; Linux lets the server attach it still.
        shmctl(id_, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) {
            id_ = -1;
            return nullptr;
        }
        address_ = static_cast<char*>(address);
        size_ = size;
        return address_;
    }
    int id() const { return id_; }

private:
    void Release() {
        if (address_ != nullptr)
            shmdt(address_);
        address_ = nullptr;
        size_ = 0;
        id_ = -1;
    }

    int id_ = -1;
    char* address_ = nullptr;
    std::size_t size_ = 0;
};

SharedBlock SharedPixels;

// The screen-sized image the monitors are drawn into. It lies in memory
// shared with the server where the server allows, which spares sending every
// pixel through the socket.
class ScreenImage {
public:
    ScreenImage(XConnection& connection, int width, int height)
        : connection_(connection), display_(connection.display) {
        int screen = DefaultScreen(display_);
        Visual* visual = DefaultVisual(display_, screen);
        int depth = DefaultDepth(display_, screen);
        if (!AttachShared(connection, visual, depth, width, height)) {
            image_ = XCreateImage(display_, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
            if (image_ != nullptr)
                image_->data = static_cast<char*>(std::calloc(std::size_t(image_->bytes_per_line), height));
        }
    }
    ~ScreenImage() {
        Detach();
        if (image_ != nullptr)
            XDestroyImage(image_);
    }
    ScreenImage(const ScreenImage&) = delete;
    ScreenImage& operator=(const ScreenImage&) = delete;

    bool Draw(const Picture& picture, const Layout& layout) {
        if (image_ == nullptr || image_->data == nullptr)
            return false;
        if (IsNative()) {
            // Where no monitor lies is black, whatever the last change left.
            if (attached_ && !TilesScreen(layout))
                std::memset(image_->data, 0, std::size_t(image_->bytes_per_line) * image_->height);
            for (const Rect& monitor : layout.monitors)
                FillMonitor(picture, monitor, reinterpret_cast<std::uint32_t*>(image_->data), image_->bytes_per_line / 4);
            return true;
        }
        std::vector<std::uint32_t> canvas(std::size_t(image_->width) * image_->height);
        for (const Rect& monitor : layout.monitors)
            FillMonitor(picture, monitor, canvas.data(), image_->width);
        Convert(canvas);
        return true;
    }

    void Send(Drawable target) {
        GC gc = XCreateGC(display_, target, 0, nullptr);
        if (attached_)
            XShmPutImage(display_, target, gc, image_, 0, 0, 0, 0, image_->width, image_->height, False);
        else
            XPutImage(display_, target, gc, image_, 0, 0, 0, 0, image_->width, image_->height);
        XFreeGC(display_, gc);
    }

private:
    // The server's hold on the shared memory is a resource of the connection,
    // and would be retained with it.
    void Detach() {
        if (!attached_)
            return;
        if (!connection_.lost)
            XShmDetach(display_, &segment_);
        image_->data = nullptr;
        attached_ = false;
    }

    bool AttachShared(XConnection& connection, Visual* visual, int depth, int width, int height) {
        if (!HasExtension(connection, "MIT-SHM") || !XShmQueryExtension(display_))
            return false;
        image_ = XShmCreateImage(display_, visual, depth, ZPixmap, nullptr, &segment_, width, height);
        if (image_ == nullptr)
            return false;
        segment_.shmaddr = SharedPixels.Get(std::size_t(image_->bytes_per_line) * height);
        segment_.shmid = SharedPixels.id();
        segment_.readOnly = True;
        attached_ = segment_.shmaddr != nullptr && AttachToServer(connection);
        if (!attached_) {
            XDestroyImage(image_);
            image_ = nullptr;
        }
        return attached_;
    }

    // A server on another machine refuses the attach; that is no failure of
    // the change, which then sends its pixels the plain way.
    bool AttachToServer(XConnection& connection) {
        unsigned long before = ErrorCount;
        XShmAttach(display_, &segment_);
        if (!connection.Synced(before)) {
            ErrorCount = before;
            return false;
        }
        image_->data = segment_.shmaddr;
        return true;
    }

    // Depth 32 pixels of 0x00RRGGBB in our own byte order are what we draw.
    bool IsNative() const {
        const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        return image_->bits_per_pixel == 32 && image_->byte_order == hostOrder && image_->red_mask == 0xFF0000 &&
               image_->green_mask == 0x00FF00 && image_->blue_mask == 0x0000FF;
    }

    void Convert(const std::vector<std::uint32_t>& canvas) {
        const std::uint32_t* in = canvas.data();
        for (int y = 0; y < image_->height; ++y)
            for (int x = 0; x < image_->width; ++x, ++in)
                XPutPixel(image_, x, y,
                          PlaceChannel(*in >> 16 & 0xFF, image_->red_mask) |
                              PlaceChannel(*in >> 8 & 0xFF, image_->green_mask) |
                              PlaceChannel(*in & 0xFF, image_->blue_mask));
    }

    XConnection& connection_;
    Display* display_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
};

Pixmap PixmapProperty(Display* display, const char* name) {
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_PIXMAP, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1)
        pixmap = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr)
        XFree(data);
    return pixmap;
}

// The pixmap that the setter before us left for the next one to free: only
// when both properties name the same one.
Pixmap PreviousRootPixmap(Display* display) {
    Pixmap root = PixmapProperty(display, "_XROOTPMAP_ID");
    return root == PixmapProperty(display, "ESETROOT_PMAP_ID") ? root : None;
}

// A stale property may name a freed pixmap or, its number reused, a window
// of some live client; a window passes XGetGeometry too. The errors that
// answer these questions are no failure of ours.
bool IsLivePixmap(Display* display, Drawable id) {
    unsigned long before = ErrorCount;
    Window root, parent, *children = nullptr;
    int x, y;
    unsigned width, height, border, depth, count;
    bool drawable = XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth) != 0;
    bool window = drawable && XQueryTree(display, id, &root, &parent, &children, &count) != 0;
    if (children != nullptr)
        XFree(children);
    ErrorCount = before;
    return drawable && !window;
}

void InstallOnRoot(Display* display, Pixmap pixmap) {
    Window root = DefaultRootWindow(display);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pixmap), 1);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
}

// Draws the picture into a new pixmap on a connection of its own, makes it
// the root's background and retains it past that connection's end. None
// when anything fails; the connection's resources then go with it.
Pixmap PaintRetainedRoot(const char* displayName, const Picture& picture, const Layout& layout) {
    XConnection setter(displayName);
    if (setter.display == nullptr)
        return None;
    Display* display = setter.display;
    if (DefaultVisual(display, DefaultScreen(display))->c_class != TrueColor)
        return None;
    // Made after the connection, so it lets go of its shared memory before
    // the connection closes and is retained.
    ScreenImage image(setter, layout.width, layout.height);
    if (!image.Draw(picture, layout))
        return None;
    unsigned long before = ErrorCount;
    Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), layout.width, layout.height,
                                  DefaultDepth(display, DefaultScreen(display)));
    image.Send(pixmap);
    if (!setter.Synced(before))
        return None;
    InstallOnRoot(display, pixmap);
    XSetCloseDownMode(display, RetainPermanent);
    if (setter.Synced(before))
        return pixmap;
    XSetCloseDownMode(display, DestroyAll);
    return None;
}

bool IsWhole(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height);
}

bool ShowOnRoot(const Layout& layout, const Picture& picture) {
    Display* display = Desktop->display;
    unsigned long before = ErrorCount;
    Pixmap previous = PreviousRootPixmap(display);
    if (!Desktop->Synced(before))
        return false;
    Pixmap ours = PaintRetainedRoot(DisplayString(display), picture, layout);
    if (ours == None)
        return false;
    before = ErrorCount;
    if (previous != None && previous != ours && IsLivePixmap(display, previous))
        XKillClient(display, previous);
    return Desktop->Synced(before);
}

} // namespace

bool OpenX11Desktop() {
    CloseX11Desktop();
    auto connection = std::make_unique<XConnection>(nullptr);
    if (connection->display == nullptr)
        return false;
    Desktop = std::move(connection);
    return true;
}

void CloseX11Desktop() {
    Desktop.reset();
}

unsigned long X11RootWindow() {
    return Desktop ? DefaultRootWindow(Desktop->display) : 0;
}

bool ShowPictureFileOnX11Root(const char* hostPath) {
    if (!Desktop || Desktop->lost)
        return false;
    Layout layout = ReadLayout(*Desktop);
    Rect screen = LargestMonitor(layout);
    Picture picture;
    if (!DecodePictureFile(hostPath, screen.width, screen.height, &picture) || !IsWhole(picture))
        return false;
    return ShowOnRoot(layout, picture);
}

bool ShowPictureOnX11Root(const Picture& picture) {
    if (!Desktop || Desktop->lost || !IsWhole(picture))
        return false;
    return ShowOnRoot(ReadLayout(*Desktop), picture);
}

// The desktop on an X server's root window. The picture goes into a pixmap
// made on a second, short connection that is retained when it closes, so the
// background outlives us; the properties that name it let the next setter
// free it, and let us free the one before ours. The picture is drawn where it
// is decoded, in the short-lived decoding child, into memory shared with us
// and the server, so its pixels are copied once on their way to the pixmap.
//
// The server is spoken to through XCB, which reports a lost or refusing
// server on the connection and leaves the rest to us. Xlib ends the process
// when the server goes away inside XOpenDisplay, before an exit handler can
// be set, and its extension libraries read replies that never came and
// free twice on closing such a display.
#include "desktop/x11root.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The server's answer to a question; none when it refused or is gone. A
// refusal is an answer here, not a failure of the change.
template <typename Cookie, typename Fetch>
auto Ask(xcb_connection_t* connection, Cookie cookie, Fetch fetch) {
    xcb_generic_error_t* error = nullptr;
    Reply<std::remove_pointer_t<decltype(fetch(connection, cookie, &error))>> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

// libxcb writes a server's reason for refusing us (no room, no
// authorisation) straight to standard error; the console is the user's.
xcb_connection_t* ConnectQuietly(const char* name, int* screen) {
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    xcb_connection_t* connection = xcb_connect(name, screen);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (null >= 0)
        close(null);
    return connection;
}

class XConnection {
public:
    explicit XConnection(const std::string& name) : connection_(ConnectQuietly(name.c_str(), &screenNumber_)) {
        if (!Lost())
            screen_ = NthScreen(screenNumber_);
    }
    ~XConnection() { xcb_disconnect(connection_); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Usable() const { return screen_ != nullptr && !Lost(); }
    bool Lost() const { return xcb_connection_has_error(connection_) != 0; }
    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }

    // True when the server has answered every request so far and refused
    // none; the refusal of a request that has no reply waits among the
    // events, which we select none of.
    bool Synced() const {
        auto reply = Ask(connection_, xcb_get_input_focus(connection_), xcb_get_input_focus_reply);
        bool refused = false;
        for (xcb_generic_event_t* event; (event = xcb_poll_for_event(connection_)) != nullptr; std::free(event))
            refused = refused || event->response_type == 0;
        return reply != nullptr && !refused && !Lost();
    }

    // Waits for a checked request; true when the server took it.
    bool Took(xcb_void_cookie_t cookie) const {
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        bool took = error == nullptr && !Lost();
        std::free(error);
        return took;
    }

private:
    const xcb_screen_t* NthScreen(int number) const {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (; screens.rem > 0 && number > 0; --number)
            xcb_screen_next(&screens);
        return screens.rem > 0 ? screens.data : nullptr;
    }

    int screenNumber_ = 0; // before the connection, which sets it
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
};

// The display named by DISPLAY when the desktop was opened; each change's
// own connection goes to the same server.
std::string DesktopName;
std::unique_ptr<XConnection> Desktop;

struct Rect {
    int x, y, width, height;
};

struct Layout {
    int width, height;
    std::vector<Rect> monitors;
};

bool HasExtension(const XConnection& x, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(x.get(), extension);
    return data != nullptr && data->present;
}

std::vector<Rect> RandrMonitors(const XConnection& x) {
    xcb_connection_t* c = x.get();
    if (!HasExtension(x, &xcb_randr_id))
        return {};
    auto version = Ask(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
    if (!version || version->major_version * 100 + version->minor_version < 105)
        return {};
    auto reply = Ask(c, xcb_randr_get_monitors(c, x.root(), 1), xcb_randr_get_monitors_reply);
    std::vector<Rect> monitors;
    if (!reply)
        return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it))
        monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    return monitors;
}

std::vector<Rect> XineramaMonitors(const XConnection& x) {
    xcb_connection_t* c = x.get();
    if (!HasExtension(x, &xcb_xinerama_id))
        return {};
    auto active = Ask(c, xcb_xinerama_is_active(c), xcb_xinerama_is_active_reply);
    if (!active || !active->state)
        return {};
    auto reply = Ask(c, xcb_xinerama_query_screens(c), xcb_xinerama_query_screens_reply);
    std::vector<Rect> monitors;
    if (!reply)
        return monitors;
    for (auto it = xcb_xinerama_query_screens_screen_info_iterator(reply.get()); it.rem > 0;
         xcb_xinerama_screen_info_next(&it))
        monitors.push_back({it.data->x_org, it.data->y_org, it.data->width, it.data->height});
    return monitors;
}

// Monitors clipped to the screen; the whole screen when the server names
// none. The size is asked afresh, since the connection's setup tells the one
// the screen had when it was made.
Layout ReadLayout(const XConnection& x) {
    auto root = Ask(x.get(), xcb_get_geometry(x.get(), x.root()), xcb_get_geometry_reply);
    Layout layout{root ? root->width : x.screen().width_in_pixels, root ? root->height : x.screen().height_in_pixels, {}};
    std::vector<Rect> found = RandrMonitors(x);
    if (found.empty())
        found = XineramaMonitors(x);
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

// A pixel of the decoded rows as 0x00RRGGBB.
std::uint32_t SourcePixel(const std::uint8_t* row, int channels, int x) {
    const std::uint8_t* pixel = row + std::size_t(x) * channels;
    return std::uint32_t(pixel[0]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[2];
}

void ScaleRow(const std::uint8_t* source, int channels, const std::vector<Tap>& columns, std::uint64_t* out) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const Tap& c = columns[x];
        out[x] = Mix(Spread(SourcePixel(source, channels, c.first)), Spread(SourcePixel(source, channels, c.second)),
                     c.weight);
    }
}

// How one monitor is filled: as `feh --bg-fill` does, the picture scaled
// until it covers both sides, centred, the overflow cropped, aspect kept.
struct Fill {
    const PixelRows& picture;
    Rect monitor;
    std::vector<Tap> columns, rows;
    bool straight;
};

Fill PlanFill(const PixelRows& picture, const Rect& monitor) {
    double scale = std::max(double(monitor.width) / picture.width, double(monitor.height) / picture.height);
    Fill fill{picture, monitor, FillTaps(monitor.width, picture.width, scale),
              FillTaps(monitor.height, picture.height, scale), false};
    fill.straight = IsStraight(fill.columns);
    return fill;
}

// Shared memory this process has not touched yet faults a page at a time on
// writing, and each fault costs more than drawing the page; a read maps a
// run of neighbouring pages at once, ready for writing.
void MapForWriting(const std::uint32_t* row, int width) {
    constexpr int kPixelsPerPage = 4096 / sizeof(std::uint32_t);
    const volatile std::uint32_t* pixels = row;
    for (int x = 0; x < width; x += kPixelsPerPage)
        (void)pixels[x];
    (void)pixels[width - 1];
}

// Rows `begin` to `end` of the monitor. Each source row is scaled across
// once and kept while the rows below still need it; an unscaled picture is
// copied.
void FillRows(const Fill& fill, std::uint32_t* canvas, int stride, int begin, int end) {
    int width = fill.monitor.width, channels = fill.picture.channels;
    std::vector<std::uint64_t> upper(width), lower(width);
    int upperRow = -1, lowerRow = -1;
    auto sourceRow = [&](int row) { return fill.picture.data + std::size_t(row) * fill.picture.stride; };
    for (int y = begin; y < end; ++y) {
        const Tap& r = fill.rows[y];
        std::uint32_t* out = canvas + std::size_t(fill.monitor.y + y) * stride + fill.monitor.x;
        MapForWriting(out, width);
        if (r.weight == 0 && fill.straight) {
            ConvertRows(sourceRow(r.first) + std::size_t(fill.columns[0].first) * channels, 0, channels, width, 1, out);
            continue;
        }
        if (r.first == lowerRow) {
            std::swap(upper, lower);
            std::swap(upperRow, lowerRow);
        }
        if (r.first != upperRow) {
            ScaleRow(sourceRow(r.first), channels, fill.columns, upper.data());
            upperRow = r.first;
        }
        if (r.second != lowerRow) {
            ScaleRow(sourceRow(r.second), channels, fill.columns, lower.data());
            lowerRow = r.second;
        }
        for (int x = 0; x < width; ++x)
            out[x] = Gather(Mix(upper[x], lower[x], r.weight));
    }
}

// The rows are shared out among the processors, which the scaling of a large
// screen keeps busy for tens of milliseconds. A thread the system refuses
// leaves its share to this one.
void FillMonitor(const PixelRows& picture, const Rect& monitor, std::uint32_t* canvas, int stride) {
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

// How the server stores a pixel of the root's depth in a Z-format image.
struct PixelFormat {
    std::uint8_t depth;
    int bytesPerPixel;
    std::size_t stride;
    std::uint32_t red, green, blue;
    bool leastFirst;

    // 32-bit pixels of 0x00RRGGBB in our own byte order, the ones we draw.
    bool IsNative() const {
        return bytesPerPixel == 4 && leastFirst == (std::endian::native == std::endian::little) && red == 0xFF0000 &&
               green == 0x00FF00 && blue == 0x0000FF;
    }
};

const xcb_visualtype_t* RootVisual(const xcb_screen_t& screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen.root_visual)
                return visuals.data;
    return nullptr;
}

const xcb_format_t* ZFormat(xcb_connection_t* connection, std::uint8_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); formats.rem > 0;
         xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data;
    return nullptr;
}

// True-colour screens with pixels of whole bytes only; other kinds are all
// but gone.
std::optional<PixelFormat> RootPixelFormat(const XConnection& x, int width) {
    const xcb_visualtype_t* visual = RootVisual(x.screen());
    const xcb_format_t* format = ZFormat(x.get(), x.screen().root_depth);
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || format == nullptr ||
        format->bits_per_pixel % 8 != 0 || format->scanline_pad % 8 != 0 || format->scanline_pad == 0)
        return std::nullopt;
    std::size_t padBits = format->scanline_pad;
    std::size_t rowBits = std::size_t(width) * format->bits_per_pixel;
    return PixelFormat{x.screen().root_depth,
                       format->bits_per_pixel / 8,
                       (rowBits + padBits - 1) / padBits * padBits / 8,
                       visual->red_mask,
                       visual->green_mask,
                       visual->blue_mask,
                       xcb_get_setup(x.get())->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST};
}

// Where a channel of 8 bits goes in a pixel of the visual's layout.
std::uint32_t PlaceChannel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0)
        return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    std::uint32_t scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    return scaled << shift;
}

std::uint32_t ServerPixel(std::uint32_t rgb, const PixelFormat& format) {
    return PlaceChannel(rgb >> 16 & 0xFF, format.red) | PlaceChannel(rgb >> 8 & 0xFF, format.green) |
           PlaceChannel(rgb & 0xFF, format.blue);
}

// Shared memory kept from change to change, which the decoding child draws
// into and the server reads: a fresh block for each change would cost the
// kernel more, zeroing its pages, than drawing into it does. A memory file,
// so MIT-SHM can be handed its descriptor; a shared mapping without one
// where the system gives no such file.
class SharedBlock {
public:
    // The block of `size` bytes; null when the system gives none.
    std::uint8_t* Get(std::size_t size) {
        if (size == size_)
            return address_;
        Release();
        fd_ = memfd_create("kelvane-background", MFD_CLOEXEC);
        if (fd_ >= 0 && ftruncate(fd_, off_t(size)) != 0)
            Release();
        void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | (fd_ < 0 ? MAP_ANONYMOUS : 0), fd_, 0);
        if (address == MAP_FAILED) {
            Release();
            return nullptr;
        }
        address_ = static_cast<std::uint8_t*>(address);
        size_ = size;
        return address_;
    }
    // -1 when the block has no descriptor.
    int fd() const { return fd_; }

private:
    void Release() {
        if (address_ != nullptr)
            munmap(address_, size_);
        if (fd_ >= 0)
            close(fd_);
        address_ = nullptr;
        size_ = 0;
        fd_ = -1;
    }

    int fd_ = -1;
    std::uint8_t* address_ = nullptr;
    std::size_t size_ = 0;
};

SharedBlock SharedPixels;

// Descriptors pass only over a socket of this machine's own.
bool OverLocalSocket(xcb_connection_t* connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

xcb_atom_t AtomNamed(const XConnection& x, const char* name, bool create) {
    xcb_connection_t* c = x.get();
    auto reply = Ask(c, xcb_intern_atom(c, create ? 0 : 1, std::uint16_t(std::strlen(name)), name), xcb_intern_atom_reply);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_pixmap_t PixmapProperty(const XConnection& x, const char* name) {
    xcb_connection_t* c = x.get();
    xcb_atom_t property = AtomNamed(x, name, false);
    if (property == XCB_ATOM_NONE)
        return XCB_NONE;
    auto reply = Ask(c, xcb_get_property(c, 0, x.root(), property, XCB_ATOM_PIXMAP, 0, 1), xcb_get_property_reply);
    if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 || reply->value_len != 1)
        return XCB_NONE;
    return *static_cast<xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
}

// The pixmap that the setter before us left for the next one to free: only
// when both properties name the same one.
xcb_pixmap_t PreviousRootPixmap(const XConnection& x) {
    xcb_pixmap_t root = PixmapProperty(x, "_XROOTPMAP_ID");
    return root == PixmapProperty(x, "ESETROOT_PMAP_ID") ? root : XCB_NONE;
}

// A stale property may name a freed pixmap or, its number reused, a window
// of some live client; a window has a geometry too.
bool IsLivePixmap(const XConnection& x, xcb_drawable_t id) {
    xcb_connection_t* c = x.get();
    if (!Ask(c, xcb_get_geometry(c, id), xcb_get_geometry_reply))
        return false;
    return !Ask(c, xcb_query_tree(c, id), xcb_query_tree_reply);
}

void InstallOnRoot(const XConnection& x, xcb_pixmap_t pixmap) {
    xcb_connection_t* c = x.get();
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root(), AtomNamed(x, name, true), XCB_ATOM_PIXMAP, 32, 1,
                            &pixmap);
    xcb_change_window_attributes(c, x.root(), XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, x.root(), 0, 0, 0, 0);
}

// The new background in the making, on a connection of its own: a pixmap,
// and the shared memory the picture is drawn into. The pixmap is retained
// past the connection's end once it is the root's background; until then,
// anything that fails leaves the server's resources to go with the
// connection.
class Painting {
public:
    explicit Painting(const Layout& layout) : layout_(layout), setter_(DesktopName) {
        if (setter_.Usable())
            format_ = RootPixelFormat(setter_, layout.width);
        if (format_)
            canvas_ = SharedPixels.Get(Size());
        if (canvas_ == nullptr)
            return;
        AttachShared();
        CreatePixmap();
    }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;

    bool Ready() const { return pixmap_ != XCB_NONE; }

    // Draws the picture into the shared memory. It runs in the decoding
    // child, so it speaks to no server.
    bool Draw(const PixelRows& picture) const {
        if (!format_->IsNative()) {
            std::vector<std::uint32_t> canvas(std::size_t(layout_.width) * layout_.height);
            for (const Rect& monitor : layout_.monitors)
                FillMonitor(picture, monitor, canvas.data(), layout_.width);
            Pack(canvas);
            return true;
        }
        // Where no monitor lies is black, whatever the last change left.
        if (!TilesScreen(layout_))
            std::memset(canvas_, 0, Size());
        for (const Rect& monitor : layout_.monitors)
            FillMonitor(picture, monitor, reinterpret_cast<std::uint32_t*>(canvas_), int(format_->stride / 4));
        return true;
    }

    // Sends the drawing, makes the pixmap the root's background and retains
    // it; none when the server fails us.
    xcb_pixmap_t Finish() {
        xcb_connection_t* c = setter_.get();
        Send();
        xcb_free_gc(c, gc_);
        // The server's hold on the shared memory is a resource of the
        // connection, and would be retained with it.
        if (segment_ != 0)
            xcb_shm_detach(c, segment_);
        if (!setter_.Synced())
            return XCB_NONE;
        InstallOnRoot(setter_, pixmap_);
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        if (setter_.Synced())
            return pixmap_;
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_DESTROY_ALL);
        xcb_flush(c);
        return XCB_NONE;
    }

private:
    std::size_t Size() const { return format_->stride * std::size_t(layout_.height); }

    // The server maps the block itself where it is handed the descriptor
    // (MIT-SHM 1.2, a local socket); otherwise the pixels go through the
    // socket.
    void AttachShared() {
        xcb_connection_t* c = setter_.get();
        if (SharedPixels.fd() < 0 || !HasExtension(setter_, &xcb_shm_id) || !OverLocalSocket(c))
            return;
        int fd = fcntl(SharedPixels.fd(), F_DUPFD_CLOEXEC, 0); // the connection closes the one it sends
        if (fd < 0)
            return;
        xcb_shm_seg_t segment = xcb_generate_id(c);
        if (setter_.Took(xcb_shm_attach_fd_checked(c, segment, fd, 1)))
            segment_ = segment;
    }

    void CreatePixmap() {
        xcb_connection_t* c = setter_.get();
        pixmap_ = xcb_generate_id(c);
        gc_ = xcb_generate_id(c);
        xcb_create_pixmap(c, format_->depth, pixmap_, setter_.root(), layout_.width, layout_.height);
        xcb_create_gc(c, gc_, pixmap_, 0, nullptr);
    }

    void Send() {
        int width = layout_.width, height = layout_.height;
        if (segment_ != 0)
            xcb_shm_put_image(setter_.get(), pixmap_, gc_, width, height, 0, 0, width, height, 0, 0, format_->depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
        else
            SendInBands();
    }

    // As many rows to a request as the server takes in one.
    void SendInBands() {
        xcb_connection_t* c = setter_.get();
        int height = layout_.height;
        std::size_t stride = format_->stride;
        std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
        int rows = std::max(1, int(std::min<std::size_t>(limit / stride, height)));
        for (int y = 0; y < height; y += rows) {
            int count = std::min(rows, height - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, layout_.width, count, 0, y, 0, format_->depth,
                          std::uint32_t(stride * count), canvas_ + stride * y);
        }
    }

    void Pack(const std::vector<std::uint32_t>& canvas) const {
        const std::uint32_t* in = canvas.data();
        int bytes = format_->bytesPerPixel;
        for (int y = 0; y < layout_.height; ++y) {
            std::uint8_t* row = canvas_ + format_->stride * y;
            for (int x = 0; x < layout_.width; ++x, ++in)
                for (int byte = 0; byte < bytes; ++byte)
                    row[x * bytes + (format_->leastFirst ? byte : bytes - 1 - byte)] =
                        std::uint8_t(ServerPixel(*in, *format_) >> (8 * byte));
        }
    }

    const Layout& layout_;
    XConnection setter_;
    std::optional<PixelFormat> format_;
    std::uint8_t* canvas_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t pixmap_ = XCB_NONE;
};

bool IsWhole(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height);
}

// Hands the picture's rows to `draw`; false when there is no picture.
using PictureSource = std::function<bool(const RowsSink& draw)>;

// The previous background is freed only once ours has taken its place. A
// screen too large for the memory at hand costs the change, not the process.
bool ShowOnRoot(const Layout& layout, const PictureSource& source) try {
    const XConnection& desktop = *Desktop;
    xcb_pixmap_t previous = PreviousRootPixmap(desktop);
    if (!desktop.Synced())
        return false;
    Painting painting(layout);
    if (!painting.Ready() || !source([&painting](const PixelRows& rows) { return painting.Draw(rows); }))
        return false;
    xcb_pixmap_t ours = painting.Finish();
    if (ours == XCB_NONE)
        return false;
    if (previous != XCB_NONE && previous != ours && IsLivePixmap(desktop, previous))
        xcb_kill_client(desktop.get(), previous);
    return desktop.Synced();
} catch (const std::bad_alloc&) {
    return false;
}

} // namespace

bool OpenX11Desktop() {
    CloseX11Desktop();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr)
        return false;
    auto connection = std::make_unique<XConnection>(name);
    if (!connection->Usable())
        return false;
    DesktopName = name;
    Desktop = std::move(connection);
    return true;
}

void CloseX11Desktop() {
    Desktop.reset();
}

unsigned long X11RootWindow() {
    return Desktop ? Desktop->root() : 0;
}

bool ShowPictureFileOnX11Root(const char* hostPath) {
    if (!Desktop || Desktop->Lost())
        return false;
    Layout layout = ReadLayout(*Desktop);
    Rect screen = LargestMonitor(layout);
    return ShowOnRoot(layout, [&](const RowsSink& draw) {
        return DecodePictureFileInto(hostPath, screen.width, screen.height, draw);
    });
}

bool ShowPictureOnX11Root(const Picture& picture) {
    if (!Desktop || Desktop->Lost() || !IsWhole(picture))
        return false;
    return ShowOnRoot(ReadLayout(*Desktop), [&picture](const RowsSink& draw) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(picture.pixels.size() * 3);
        for (std::uint32_t pixel : picture.pixels)
            bytes.insert(bytes.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
        return draw({picture.width, picture.height, 3, std::size_t(picture.width) * 3, bytes.data()});
    });
}

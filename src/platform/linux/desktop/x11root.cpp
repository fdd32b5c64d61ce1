// The desktop on an X server's root window. The picture goes into a pixmap
// made on a second, short connection that is retained when it closes, so the
// background outlives us; the properties that name it let the next setter
// free it, and let us free the one before ours.
//
// The server is spoken to through XCB, which reports a lost or refusing
// server on the connection and leaves the rest to us. Xlib ends the process
// when the server goes away inside XOpenDisplay, before an exit handler can
// be set, and its extension libraries read replies that never came and
// free twice on closing such a display.
#include "desktop/x11root.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

// Shared memory kept from change to change: a fresh block for each would
// cost the kernel more, zeroing its pages, than drawing into it does.
class SharedBlock {
public:
    // The block of `size` bytes; null when the system gives none.
    std::uint8_t* Get(std::size_t size) {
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
        address_ = static_cast<std::uint8_t*>(address);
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
    std::uint8_t* address_ = nullptr;
    std::size_t size_ = 0;
};

SharedBlock SharedPixels;

// The screen-sized image the monitors are drawn into. It lies in memory
// shared with the server where the server allows, which spares sending every
// pixel through the socket.
class ScreenImage {
public:
    ScreenImage(const XConnection& x, const PixelFormat& format, int width, int height)
        : x_(x), format_(format), width_(width), height_(height), size_(format.stride * std::size_t(height)) {
        if (!AttachShared()) {
            own_.reset(new (std::nothrow) std::uint32_t[(size_ + 3) / 4]());
            data_ = reinterpret_cast<std::uint8_t*>(own_.get());
        }
    }
    ScreenImage(const ScreenImage&) = delete;
    ScreenImage& operator=(const ScreenImage&) = delete;

    bool Draw(const Picture& picture, const Layout& layout) {
        if (data_ == nullptr)
            return false;
        if (!format_.IsNative()) {
            std::vector<std::uint32_t> canvas(std::size_t(width_) * height_);
            for (const Rect& monitor : layout.monitors)
                FillMonitor(picture, monitor, canvas.data(), width_);
            Pack(canvas);
            return true;
        }
        // Where no monitor lies is black, whatever the last change left.
        if (segment_ != 0 && !TilesScreen(layout))
            std::memset(data_, 0, size_);
        for (const Rect& monitor : layout.monitors)
            FillMonitor(picture, monitor, reinterpret_cast<std::uint32_t*>(data_), int(format_.stride / 4));
        return true;
    }

    void Send(xcb_pixmap_t pixmap) {
        xcb_connection_t* c = x_.get();
        xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        if (segment_ != 0)
            xcb_shm_put_image(c, pixmap, gc, width_, height_, 0, 0, width_, height_, 0, 0, format_.depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
        else
            SendInBands(pixmap, gc);
        xcb_free_gc(c, gc);
    }

    // The server's hold on the shared memory is a resource of the connection,
    // and would be retained with it.
    void Detach() {
        if (segment_ != 0)
            xcb_shm_detach(x_.get(), segment_);
        segment_ = 0;
    }

private:
    // A server on another machine refuses the attach; the change then sends
    // its pixels through the socket.
    bool AttachShared() {
        xcb_connection_t* c = x_.get();
        std::uint8_t* memory = HasExtension(x_, &xcb_shm_id) ? SharedPixels.Get(size_) : nullptr;
        if (memory == nullptr)
            return false;
        xcb_shm_seg_t segment = xcb_generate_id(c);
        if (!x_.Took(xcb_shm_attach_checked(c, segment, SharedPixels.id(), 1)))
            return false;
        segment_ = segment;
        data_ = memory;
        return true;
    }

    // As many rows to a request as the server takes in one.
    void SendInBands(xcb_pixmap_t pixmap, xcb_gcontext_t gc) {
        xcb_connection_t* c = x_.get();
        std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
        int rows = std::max(1, int(std::min<std::size_t>(limit / format_.stride, height_)));
        for (int y = 0; y < height_; y += rows) {
            int count = std::min(rows, height_ - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width_, count, 0, y, 0, format_.depth,
                          std::uint32_t(format_.stride * count), data_ + format_.stride * y);
        }
    }

    void Pack(const std::vector<std::uint32_t>& canvas) {
        const std::uint32_t* in = canvas.data();
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = data_ + format_.stride * y;
            for (int x = 0; x < width_; ++x, ++in)
                for (int byte = 0, bytes = format_.bytesPerPixel; byte < bytes; ++byte)
                    row[x * bytes + (format_.leastFirst ? byte : bytes - 1 - byte)] =
                        std::uint8_t(ServerPixel(*in, format_) >> (8 * byte));
        }
    }

    const XConnection& x_;
    PixelFormat format_;
    int width_, height_;
    std::size_t size_;
    std::unique_ptr<std::uint32_t[]> own_;
    std::uint8_t* data_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
};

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

// Draws the picture into a new pixmap on a connection of its own, makes it
// the root's background and retains it past that connection's end. None
// when anything fails; the connection's resources then go with it.
xcb_pixmap_t PaintRetainedRoot(const Picture& picture, const Layout& layout) {
    XConnection setter(DesktopName);
    std::optional<PixelFormat> format;
    if (setter.Usable())
        format = RootPixelFormat(setter, layout.width);
    if (!format)
        return XCB_NONE;
    ScreenImage image(setter, *format, layout.width, layout.height);
    if (!image.Draw(picture, layout))
        return XCB_NONE;
    xcb_connection_t* c = setter.get();
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, format->depth, pixmap, setter.root(), layout.width, layout.height);
    image.Send(pixmap);
    image.Detach();
    if (!setter.Synced())
        return XCB_NONE;
    InstallOnRoot(setter, pixmap);
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    if (setter.Synced())
        return pixmap;
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_DESTROY_ALL);
    xcb_flush(c);
    return XCB_NONE;
}

bool IsWhole(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height);
}

// A screen too large for the memory at hand costs the change, not the process.
bool ShowOnRoot(const Layout& layout, const Picture& picture) try {
    const XConnection& desktop = *Desktop;
    xcb_pixmap_t previous = PreviousRootPixmap(desktop);
    if (!desktop.Synced())
        return false;
    xcb_pixmap_t ours = PaintRetainedRoot(picture, layout);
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
    Picture picture;
    if (!DecodePictureFile(hostPath, screen.width, screen.height, &picture) || !IsWhole(picture))
        return false;
    return ShowOnRoot(layout, picture);
}

bool ShowPictureOnX11Root(const Picture& picture) {
    if (!Desktop || Desktop->Lost() || !IsWhole(picture))
        return false;
    return ShowOnRoot(ReadLayout(*Desktop), picture);
}

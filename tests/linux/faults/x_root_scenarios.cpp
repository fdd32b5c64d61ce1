#include "scenarios.h"

#include "bmpwriter.h"
#include "change_outcome.h"
#include "os2api.h"
#include "xvfb.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Last: its macros (None) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace scenarios {

namespace {

// Pictures of the screen's size, so the root shows their pixels as they are.
constexpr int kWidth = 96, kHeight = 64;

// One server for every run of a test process, which each run finds through
// DISPLAY; it ends with the test process.
void StartServer() {
    static std::unique_ptr<Xvfb> server;
    if (!server)
        server = std::make_unique<Xvfb>(std::vector<std::string>{
            "-screen", "0", std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24"});
    if (server->started())
        server->Select();
}

// Few colours, so that an 8-bit palette holds them, and no two alike side
// by side, so that no run shortens the file to less than a page: the
// decoding child lets go of the file's whole pages once it is decoded.
bmpwriter::Image Pattern(std::uint32_t seed) {
    bmpwriter::Image image{kWidth, kHeight, {}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.pixels.push_back(((std::uint32_t(x * 5 + y * 3) % 61 * 0x3F1F0Fu) ^ seed) & 0xF0F0F0);
    return image;
}

struct Named {
    const char* name;
    bmpwriter::Format format;
    std::uint32_t seed;
};

// The run's own connection, through Xlib alone: none of its calls goes
// through the host calls' table. Its errors (a pixmap freed as it is read)
// end no run and print nothing.
class Look {
public:
    Look() : display_(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Look() {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    // Each run starts from a bare root: what an earlier run retained is
    // freed, as the next setter frees it.
    void Clear() const {
        if (display_ == nullptr)
            return;
        Window root = DefaultRootWindow(display_);
        for (const char* property : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
            if (Pixmap pixmap = PropertyPixmap(property); pixmap != None)
                XKillClient(display_, pixmap);
            XDeleteProperty(display_, root, XInternAtom(display_, property, False));
        }
        XSetWindowBackground(display_, root, BlackPixel(display_, DefaultScreen(display_)));
        XClearWindow(display_, root);
        XSync(display_, False);
    }

    // The root window's pixels, then those of the pixmap _XROOTPMAP_ID
    // names, which compositors and transparent terminals show.
    std::vector<std::uint32_t> Shown() const {
        if (display_ == nullptr)
            return {};
        std::vector<std::uint32_t> shown = Pixels(DefaultRootWindow(display_));
        Pixmap pixmap = PropertyPixmap("_XROOTPMAP_ID");
        std::vector<std::uint32_t> named = pixmap != None ? Pixels(pixmap) : std::vector<std::uint32_t>{};
        shown.insert(shown.end(), named.begin(), named.end());
        return shown;
    }

private:
    Pixmap PropertyPixmap(const char* property) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Pixmap pixmap = None;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, property, False), 0, 1,
                               False, XA_PIXMAP, &type, &format, &count, &after, &data) == Success &&
            type == XA_PIXMAP && format == 32 && count == 1)
            pixmap = Pixmap(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return pixmap;
    }

    // 24 bits deep, eight to each channel, as the server was started.
    std::vector<std::uint32_t> Pixels(Drawable drawable) const {
        XImage* image = XGetImage(display_, drawable, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    Display* display_;
};

// Two changes as the rotator makes them. A change that goes through must
// show its picture whole, on the root and in the pixmap its property names;
// one that fails must leave what was shown as it was.
void Changes(const std::string& folder, const std::vector<Named>& pictures) {
    fs::path bitmaps = fs::path(folder) / "drive" / "OS2" / "BITMAP";
    fs::create_directories(bitmaps);
    setenv("OS2_DRIVE_C", (fs::path(folder) / "drive").c_str(), 1);
    for (const char* name :
         {"OS2_DESKTOP_COMMAND", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "WAYLAND_DISPLAY"})
        unsetenv(name);
    Look look;
    look.Clear();
    for (const Named& picture : pictures) {
        bmpwriter::Image image = Pattern(picture.seed);
        std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, picture.format);
        std::ofstream(bitmaps / picture.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::vector<std::uint32_t> whole = bmpwriter::ExpectedPixels(image, picture.format).pixels;
        whole.insert(whole.end(), whole.begin(), whole.end());  // the root, then the pixmap
        std::vector<std::uint32_t> before = look.Shown();
        HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
        std::string setup = std::string("BACKGROUND=C:\\OS2\\BITMAP\\") + picture.name;
        bool taken = desktop != NULLHANDLE && WinSetObjectData(desktop, setup.c_str()) == TRUE;
        bool changed = AwaitChangeOutcome() == ChangeOutcome::Shown && taken;
        std::vector<std::uint32_t> after = look.Shown();
        std::string name = std::string("change to ") + picture.name;
        if (changed)
            hostsweep::Step(name, true, after == whole ? "shown whole" : "said done, but not shown whole");
        else if (after == before)
            hostsweep::Step(name, false, "the background left as it was");
        else
            hostsweep::Step(name, true, after == whole ? "said failed, but shown" : "failed, the background broken");
    }
}

void PlainBody(const std::string& folder) {
    using bmpwriter::Plain;
    Changes(folder, {{"SKY.BMP", Plain(24), 0}, {"SEA.BMP", bmpwriter::TopDown(Plain(24)), 0x905030}});
}

void DecodedBody(const std::string& folder) {
    using bmpwriter::Compressed;
    using bmpwriter::Compression;
    using bmpwriter::Header;
    using bmpwriter::Plain;
    Changes(folder, {{"SKY.BMP", Compressed(Plain(8), Compression::Rle8), 0},
                     {"SEA.BMP", Compressed(Plain(24, Header::Os2Info2), Compression::Rle24), 0x905030}});
}

}  // namespace

const hostsweep::Scenario kX11RootPlain = {"X11RootPlain", PlainBody, {}, {}, nullptr, StartServer};
const hostsweep::Scenario kX11RootDecoded = {"X11RootDecoded", DecodedBody, {}, {}, nullptr, StartServer};

}  // namespace scenarios

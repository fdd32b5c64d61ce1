// What a change leaves on a real X server: the pixels of the root pixmap,
// how each monitor is filled, and the conventions that name the pixmap.

// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "desktop/x11/kept_root.h"
#include "x_clients.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Cell = 16;

// Every 16-pixel cell its own colour, so a pixel on screen tells which
// part of the picture it shows.
Picture CellPicture(int width, int height) {
    return MakePicture(width, height,
                       [](int x, int y) { return std::uint32_t((x / Cell) << 16 | (y / Cell) << 8 | 0x55); });
}

// Colours that differ from pixel to pixel.
Picture NoisePicture(int width, int height) {
    return MakePicture(width, height,
                       [](int x, int y) { return std::uint32_t(x * 2654435761u ^ y * 40503u) & 0xFFFFFF; });
}

struct Area {
    int x, y, width, height;
};

// Fill as `feh --bg-fill` defines it: one scale for both axes, the smallest
// that covers the monitor, the picture's centre on the monitor's centre. Each
// cell centre that lands inside `visible` must show that cell's colour.
void ExpectFilled(const std::vector<std::uint32_t>& screen, int screenWidth, const Picture& picture, Area monitor,
                  Area visible) {
    double scale = std::max(double(monitor.width) / picture.width, double(monitor.height) / picture.height);
    int checked = 0;
    for (int cy = 0; cy * Cell < picture.height; ++cy)
        for (int cx = 0; cx * Cell < picture.width; ++cx) {
            double x = monitor.x + monitor.width / 2.0 + (cx * Cell + Cell / 2.0 - picture.width / 2.0) * scale;
            double y = monitor.y + monitor.height / 2.0 + (cy * Cell + Cell / 2.0 - picture.height / 2.0) * scale;
            int px = int(std::floor(x)), py = int(std::floor(y));
            if (px < visible.x || px >= visible.x + visible.width || py < visible.y || py >= visible.y + visible.height)
                continue;
            ASSERT_EQ(screen[std::size_t(py) * screenWidth + px],
                      picture.pixels[std::size_t(cy * Cell) * picture.width + cx * Cell])
                << "cell " << cx << "," << cy << " at " << px << "," << py;
            ++checked;
        }
    EXPECT_GE(checked, 4);
}

class RootPicture : public ::testing::Test {
protected:
    std::vector<std::uint32_t> RootPixels(const Observer& observer, int width, int height) {
        Pixmap root = observer.PropertyPixmap("_XROOTPMAP_ID");
        EXPECT_NE(root, None);
        EXPECT_EQ(root, observer.PropertyPixmap("ESETROOT_PMAP_ID"));
        return observer.Pixels(root, width, height);
    }
};

TEST_F(RootPicture, PixelsOfAPictureThatCoversTheScreenExactlyAreKept) {
    struct Case {
        int width, height, cropX, cropY;
    } cases[] = {
        {320, 240, 0, 0},   // the screen's own size
        {320, 300, 0, 30},  // taller: rows cropped evenly, no scaling
        {400, 240, 40, 0},  // wider: columns cropped evenly
        {320, 243, 0, 1},   // odd excesses: the crop keeps to whole pixels
        {321, 240, 0, 0},
    };
    // Pixels go through shared memory where the server offers it, through
    // the socket where it does not.
    for (const char* sharedMemory : {"+extension", "-extension"}) {
        SCOPED_TRACE(std::string(sharedMemory) + " MIT-SHM");
        Xvfb server({sharedMemory, "MIT-SHM", "-screen", "0", "320x240x24"});
        ASSERT_TRUE(server.started());
        DesktopSession desktop(server);
        ASSERT_TRUE(desktop.opened);
        Observer observer(server);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            Picture picture = NoisePicture(c.width, c.height);
            ASSERT_TRUE(ShowPictureOnX11Root(picture));
            std::vector<std::uint32_t> expected;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    expected.push_back(picture.pixels[std::size_t(y + c.cropY) * c.width + x + c.cropX]);
            EXPECT_EQ(RootPixels(observer, 320, 240), expected);
            // What the user sees: the root window shows its new background.
            EXPECT_EQ(observer.Pixels(observer.root(), 320, 240), expected);
        }
    }
}

TEST_F(RootPicture, OneMonitorIsFilledWithAspectKept) {
    struct Case {
        int width, height;
    } cases[] = {
        {160, 120},  // same shape, scaled up
        {640, 480},  // same shape, scaled down
        {320, 120},  // wide: sides cropped
        {80, 240},   // tall: top and bottom cropped
        {96, 80},    // a scale that is no whole number
    };
    Xvfb server({"-screen", "0", "320x240x24"});
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Picture picture = CellPicture(c.width, c.height);
        ASSERT_TRUE(ShowPictureOnX11Root(picture));
        ExpectFilled(RootPixels(observer, 320, 240), 320, picture, {0, 0, 320, 240}, {0, 0, 320, 240});
    }
}

TEST_F(RootPicture, EachRandrMonitorIsFilledOnItsOwn) {
    struct Case {
        int leftWidth;
    } cases[] = {{320}, {400}};
    for (const Case& c : cases) {
        SCOPED_TRACE("left monitor " + std::to_string(c.leftWidth));
        Xvfb server({"-screen", "0", "640x240x24"});
        ASSERT_TRUE(server.started());
        Area left{0, 0, c.leftWidth, 240}, right{c.leftWidth, 0, 640 - c.leftWidth, 240};
        // The first monitor takes Xvfb's one output, so no monitor of the
        // whole screen remains beside the two.
        ASSERT_TRUE(RunAgainst(server, {"xrandr", "--setmonitor", "left",
                                        std::to_string(left.width) + "/100x240/60+0+0", "screen"}));
        ASSERT_TRUE(RunAgainst(server, {"xrandr", "--setmonitor", "right",
                                        std::to_string(right.width) + "/100x240/60+" + std::to_string(right.x) + "+0",
                                        "none"}));
        DesktopSession desktop(server);
        Observer observer(server);
        Picture picture = CellPicture(160, 120);
        ASSERT_TRUE(ShowPictureOnX11Root(picture));
        std::vector<std::uint32_t> screen = RootPixels(observer, 640, 240);
        ExpectFilled(screen, 640, picture, left, left);
        ExpectFilled(screen, 640, picture, right, right);
    }
}

TEST_F(RootPicture, WhereNoMonitorLiesIsBlack) {
    Xvfb server({"-screen", "0", "640x240x24"});
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    ASSERT_TRUE(ShowPictureOnX11Root(CellPicture(160, 120)));
    // Now one monitor on the left half only, as after unplugging the other.
    ASSERT_TRUE(RunAgainst(server, {"xrandr", "--setmonitor", "left", "320/100x240/60+0+0", "screen"}));
    Picture picture = CellPicture(160, 120);
    ASSERT_TRUE(ShowPictureOnX11Root(picture));
    std::vector<std::uint32_t> screen = RootPixels(observer, 640, 240);
    ExpectFilled(screen, 640, picture, {0, 0, 320, 240}, {0, 0, 320, 240});
    for (int y = 0; y < 240; ++y)
        for (int x = 320; x < 640; ++x)
            ASSERT_EQ(screen[std::size_t(y) * 640 + x], 0u) << x << "," << y;
}

TEST_F(RootPicture, XineramaHeadsAreFilledWhereThereIsNoRandr) {
    // Xvfb puts its Xinerama heads at one origin; the later one lies on top.
    Xvfb server({"-extension", "RANDR", "+xinerama", "-screen", "0", "320x240x24", "-screen", "1", "160x240x24"});
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    Picture picture = CellPicture(160, 120);
    ASSERT_TRUE(ShowPictureOnX11Root(picture));
    std::vector<std::uint32_t> screen = RootPixels(observer, 320, 240);
    ExpectFilled(screen, 320, picture, {0, 0, 320, 240}, {160, 0, 160, 240});
    ExpectFilled(screen, 320, picture, {0, 0, 160, 240}, {0, 0, 160, 240});
}

TEST_F(RootPicture, AScreenOfSixteenBitsGetsTheSameColours) {
    Xvfb server({"-screen", "0", "320x240x16"});
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    // Colours that five and six bits per channel hold exactly.
    Picture picture = MakePicture(320, 240, [](int x, int y) {
        return std::uint32_t((x & 0x1F) << 19 | (y & 0x3F) << 10 | ((x + y) & 0x1F) << 3);
    });
    ASSERT_TRUE(ShowPictureOnX11Root(picture));
    EXPECT_EQ(RootPixels(observer, 320, 240), picture.pixels);
}

TEST_F(RootPicture, AnIncompletePictureLeavesTheBackgroundAsItWas) {
    Xvfb server({"-screen", "0", "64x48x24"});
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    ASSERT_TRUE(ShowPictureOnX11Root(NoisePicture(64, 48)));
    Pixmap before = observer.PropertyPixmap("_XROOTPMAP_ID");
    Picture shortOfPixels = NoisePicture(64, 48);
    shortOfPixels.pixels.pop_back();
    for (const Picture& bad : {Picture{}, Picture{0, 48, {}}, shortOfPixels}) {
        EXPECT_FALSE(ShowPictureOnX11Root(bad));
        EXPECT_EQ(observer.PropertyPixmap("_XROOTPMAP_ID"), before);
        EXPECT_TRUE(observer.Exists(before));
    }
}

TEST(X11Desktop, NoServerMeansNoDesktop) {
    std::unique_ptr<Xvfb> gone = StartOnOwnDisplay({"-screen", "0", "64x48x24"});
    ASSERT_NE(gone, nullptr);
    gone->Kill();
    std::string goneName = gone->name();
    for (const char* display : {goneName.c_str(), static_cast<const char*>(nullptr)}) {
        if (display != nullptr)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_FALSE(kX11RootDesktop.answers());
        EXPECT_EQ(x11::KeptX11Root().Kept(), nullptr);
        EXPECT_FALSE(ShowPictureOnX11Root(NoisePicture(8, 8)));
    }
}

// The kept connection serves only the server DISPLAY names.
TEST(X11Desktop, TheRootWindowIsTheServersRoot) {
    Xvfb server({"-screen", "0", "64x48x24"});
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    ASSERT_NE(x11::KeptX11Root().Kept(), nullptr);
    EXPECT_EQ(x11::KeptX11Root().Kept()->root(), observer.root());
    unsetenv("DISPLAY");
    EXPECT_EQ(x11::KeptX11Root().Kept(), nullptr);
}

}  // namespace

// Picture files through to the root: every BMP layout the old desktop could
// show reaches the screen with its pixels, and a file that cannot be shown
// leaves the background as it was.
#include <gtest/gtest.h>

#include "bmpwriter.h"
#include "opened_picture.h"
#include "temporary_folder.h"

#include "x_clients.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bmpwriter::Compression;
using bmpwriter::Format;
using bmpwriter::Header;

// The same size as the virtual screens below, so a picture lands on the root one to one and can be
// compared pixel for pixel, with no scaling to allow for.
constexpr int Width = 64, Height = 48;

// Stripes of `colours` colours (2 to 16) placed so that each row differs;
// with 0, a gradient of thousands.
bmpwriter::Image Pattern(int colours) {
    bmpwriter::Image image{Width, Height, {}};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // Bands four pixels wide that shift by one band a row: with 16 colours, row 0 starts
            // at stripe 0 and row 1 at stripe 1, so rows swapped or drawn upside down show up.
            // Equal neighbours also give the run-length layouts runs to encode.
            int stripe = colours == 0 ? 0 : (x / 4 + y) % colours;
            // No channel spills into the next: the gradient peaks at red 63 * 4 = 252, green 47 *
            // 5 = 235 and blue (63 + 47) * 2 = 220, and stripe 15 gives 0xFFE1A5.
            image.pixels.push_back(colours == 0 ? std::uint32_t(x * 4 << 16 | y * 5 << 8 | (x + y) * 2)
                                                : std::uint32_t(stripe * 0x110F0B) & 0xFFFFFF);
        }
    return image;
}

using bmpwriter::Compressed;
using bmpwriter::Plain;
using bmpwriter::TopDown;
using bmpwriter::WithMasks;

class RootFromFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.started());
        ASSERT_TRUE(desktop_.opened);
    }
    // Reads the pixmap the root property names at the time of the call, so it follows a change
    // that publishes a new one.
    std::vector<std::uint32_t> Shown() const {
        return observer_.Pixels(observer_.PropertyPixmap("_XROOTPMAP_ID"), Width, Height);
    }

    // Declared first because the session and the observer are built from it; members are destroyed
    // in reverse, so both are gone before the server is.
    Xvfb server_{{"-screen", "0", "64x48x24"}};
    DesktopSession desktop_{server_};
    Observer observer_{server_};
    TemporaryFolder folder_;
};

TEST_F(RootFromFile, EveryLayoutShowsItsPixels) {
    struct Case {
        const char* what;
        Format format;
        // Handed to Pattern: 0 where pixels hold their colour directly, otherwise no more than the
        // palette can index, such as 2 for 1 bit and 16 for 4 bits.
        int colours;
    } cases[] = {
        {"Windows 24-bit", Plain(24), 0},
        {"Windows 24-bit top-down", TopDown(Plain(24)), 0},
        {"Windows 32-bit", Plain(32), 0},
        {"Windows 16-bit masks", WithMasks(Plain(16), {0xF800, 0x07E0, 0x001F}), 0},
        {"Windows 8-bit", Plain(8), 16},
        {"Windows 4-bit", Plain(4), 16},
        {"Windows 1-bit", Plain(1), 2},
        {"Windows RLE8", Compressed(Plain(8), Compression::Rle8), 16},
        {"Windows RLE4", Compressed(Plain(4), Compression::Rle4), 16},
        {"Windows V4", Plain(24, Header::WindowsV4), 0},
        {"Windows V5", Plain(24, Header::WindowsV5), 0},
        {"OS/2 1.x 8-bit", Plain(8, Header::Os2Core), 16},
        {"OS/2 1.x 24-bit", Plain(24, Header::Os2Core), 0},
        {"OS/2 2.x 8-bit", Plain(8, Header::Os2Info2), 16},
        {"OS/2 2.x short header", Plain(24, Header::Os2Info2, 16), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bmpwriter::Image image = Pattern(c.colours);
        std::string path = folder_.AddBytes("picture.bmp", bmpwriter::WriteBmp(image, c.format));
        ASSERT_TRUE(kX11RootDesktop.show(OpenedPicture(path)));
        // Compared with what the layout can hold, not with the image itself: five bits of red
        // under mask 0xF800 cannot keep the gradient's red of 4 at x = 1.
        EXPECT_EQ(Shown(), bmpwriter::ExpectedPixels(image, c.format).pixels);
    }
}

TEST_F(RootFromFile, ABitmapArrayShowsTheMemberMeantForTheScreen) {
    bmpwriter::Image small{32, 24, std::vector<std::uint32_t>(32 * 24, 0x0000FF)};
    bmpwriter::Image fitting{Width, Height, std::vector<std::uint32_t>(Width * Height, 0x00FF00)};
    Format format = Plain(24, Header::Os2Info2);
    // The small blue member comes first, so a reader that simply took the first one would fill the
    // screen with blue instead of green.
    std::string path = folder_.AddBytes("array.bmp", bmpwriter::WriteBitmapArray({{small, format, 32, 24},
                                                                                  {fitting, format, Width, Height}}));
    ASSERT_TRUE(kX11RootDesktop.show(OpenedPicture(path)));
    EXPECT_EQ(Shown(), fitting.pixels);
}

TEST_F(RootFromFile, AFileThatCannotBeShownLeavesTheBackground) {
    bmpwriter::Image image = Pattern(0);
    std::vector<std::uint8_t> good = bmpwriter::WriteBmp(image, Plain(24));
    std::string shown = folder_.AddBytes("good.bmp", good);
    ASSERT_TRUE(kX11RootDesktop.show(OpenedPicture(shown)));
    Pixmap before = observer_.PropertyPixmap("_XROOTPMAP_ID");

    // The truncated file keeps its header but loses about half its rows. The last three entries
    // are only paths here: the FIFO and the folder are made below, and missing.bmp never is.
    std::vector<std::string> bad{
        folder_.AddBytes("empty.bmp", {}),
        folder_.AddBytes("truncated.bmp", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2)),
        folder_.AddBytes("text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}),
        (folder_ / "missing.bmp"),
        (folder_ / "fifo.bmp"),
        (folder_ / "folder.bmp"),
    };
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing.
    ASSERT_EQ(mkfifo((folder_ / "fifo.bmp").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((folder_ / "folder.bmp").c_str(), 0700), 0);
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(kX11RootDesktop.show(OpenedPicture(path)));
        // The same pixmap must still be named, and the next check makes sure nothing was drawn
        // into it either.
        EXPECT_EQ(observer_.PropertyPixmap("_XROOTPMAP_ID"), before);
        EXPECT_EQ(Shown(), image.pixels);
    }
}

// The decoding child draws into memory that the server is handed over a
// local socket; where it has no MIT-SHM, or the connection goes over the
// network, where no memory can be handed, the pixels go through the socket.
TEST(RootFromFileAnyWay, ThePixelsReachTheServerHoweverTheyTravel) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string host;  // before the display number
    } cases[] = {
        {"shared memory", {}, ""},
        {"no MIT-SHM", {"-extension", "MIT-SHM"}, ""},
        {"over TCP", {"-listen", "tcp"}, "127.0.0.1"},
    };
    TemporaryFolder folder;
    bmpwriter::Image image = Pattern(0);
    std::string path = folder.AddBytes("picture.bmp", bmpwriter::WriteBmp(image, Plain(24)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-screen", "0", "64x48x24"});
        Xvfb server(options);
        ASSERT_TRUE(server.started());
        // Replaces the display of the case before, whose server is gone by now; a host in front of
        // the display number makes Xlib connect over TCP.
        setenv("DISPLAY", (c.host + server.name()).c_str(), 1);
        ASSERT_TRUE(kX11RootDesktop.answers());
        EXPECT_TRUE(kX11RootDesktop.show(OpenedPicture(path)));
        EXPECT_TRUE(kX11RootDesktop.show(OpenedPicture(path)));  // a connection broken by the first would fail here
        Observer observer(server);
        EXPECT_EQ(observer.Pixels(observer.PropertyPixmap("_XROOTPMAP_ID"), Width, Height), image.pixels);
    }
}

}  // namespace

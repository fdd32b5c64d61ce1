// How a picture is scaled on its way to the root: shrunk, fine detail turns
// to its mean rather than to moire; grown, smoothly; at the edges of the
// crop, each screen pixel shows what it covers and nothing beyond.

// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "reference_fill.h"
#include "x_clients.h"

#include <string>
#include <vector>

namespace {

constexpr int ScreenWidth = 320, ScreenHeight = 240;

// Black and white stripes a pixel wide: columns in red, rows in green, and
// in blue a pattern that repeats every three pixels across and down.
Picture Stripes(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        return std::uint32_t((x % 2) * 0xFF0000 | (y % 2) * 0x00FF00 | ((x + y) % 3 == 0 ? 0xFF : 0));
    });
}

// Colours that differ from pixel to pixel.
Picture Noise(int width, int height) {
    return MakePicture(width, height,
                       [](int x, int y) { return std::uint32_t(x * 2654435761u ^ y * 40503u) & 0xFFFFFF; });
}

// The largest difference of one channel between neighbours across or down.
int LargestStep(const std::vector<std::uint32_t>& pixels, int width, int height) {
    int largest = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t here = pixels[std::size_t(y) * width + x];
            if (x + 1 < width)
                largest = std::max(largest, ChannelDistance(here, pixels[std::size_t(y) * width + x + 1]));
            if (y + 1 < height)
                largest = std::max(largest, ChannelDistance(here, pixels[std::size_t(y + 1) * width + x]));
        }
    return largest;
}

class RootScaling : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.started());
        ASSERT_TRUE(desktop_.opened);
    }
    std::vector<std::uint32_t> Show(const Picture& picture) {
        EXPECT_TRUE(ShowPictureOnX11Root(picture));
        return observer_.Pixels(observer_.PropertyPixmap("_XROOTPMAP_ID"), ScreenWidth, ScreenHeight);
    }
    int Farthest(const std::vector<std::uint32_t>& screen, const Picture& picture) {
        return FarthestFromReference(screen, ScreenWidth, picture, {0, 0, ScreenWidth, ScreenHeight},
                                     [](int, int) { return true; });
    }

    Xvfb server_{{"-screen", "0", std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24"}};
    DesktopSession desktop_{server_};
    Observer observer_{server_};
};

TEST_F(RootScaling, FineStripesShrinkToTheirMean) {
    struct Case {
        const char* scale;
        int width, height;
    } cases[] = {
        {"1/2", 640, 480},
        {"1/3, sides cropped", 1000, 720},
        {"1/5, top and bottom cropped", 1600, 1300},
        {"1/8", 2560, 1920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Picture picture = Stripes(c.width, c.height);
        std::vector<std::uint32_t> screen = Show(picture);
        ASSERT_EQ(screen.size(), std::size_t(ScreenWidth) * ScreenHeight);
        EXPECT_LE(Farthest(screen, picture), 2);
    }
}

TEST_F(RootScaling, AGradientGrownFourTimesStaysSmooth) {
    Picture gradient = MakePicture(80, 60,
                                   [](int x, int y) { return std::uint32_t((x * 3) << 16 | (y * 4) << 8 | (x + y)); });
    std::vector<std::uint32_t> screen = Show(gradient);
    ASSERT_EQ(screen.size(), std::size_t(ScreenWidth) * ScreenHeight);
    EXPECT_LE(LargestStep(screen, ScreenWidth, ScreenHeight), LargestStep(gradient.pixels, 80, 60));
    EXPECT_LE(Farthest(screen, gradient), 2);
}

// The parts of the picture that the crop leaves out are white, so that a
// screen pixel at the edge that draws on them shows it in every channel.
TEST_F(RootScaling, TheEdgesOfTheCropShowWhatTheyCover) {
    struct Case {
        const char* scale;
        int width, height;
    } cases[] = {
        {"1, odd crop", 333, 247},
        {"1/3", 1000, 760},
        {"2/5", 820, 600},
        {"5/2", 140, 96},
    };
    auto edge = [](int x, int y) { return x < 2 || y < 2 || x >= ScreenWidth - 2 || y >= ScreenHeight - 2; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Picture picture = Noise(c.width, c.height);
        double scale = std::max(double(ScreenWidth) / c.width, double(ScreenHeight) / c.height);
        double left = (c.width - ScreenWidth / scale) / 2, top = (c.height - ScreenHeight / scale) / 2;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (x < int(left) || y < int(top) || x >= c.width - int(left) || y >= c.height - int(top))
                    picture.pixels[std::size_t(y) * c.width + x] = 0xFFFFFF;
        std::vector<std::uint32_t> screen = Show(picture);
        ASSERT_EQ(screen.size(), std::size_t(ScreenWidth) * ScreenHeight);
        EXPECT_LE(FarthestFromReference(screen, ScreenWidth, picture, {0, 0, ScreenWidth, ScreenHeight}, edge), 2);
    }
}

}  // namespace

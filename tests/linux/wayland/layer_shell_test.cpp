// Kelvane's own background on real headless compositors (sway 1.7, phoc),
// seen through grim: what each output shows, pixel for pixel, against the
// picture as Kelvane's reader and fill make it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bmpwriter.h"
#include "compositor.h"
#include "session_env.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

std::string Bmp(const bmpwriter::Image& image, const bmpwriter::Format& format) {
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, format);
    return std::string(bytes.begin(), bytes.end());
}

// Sixteen colours in stripes and blocks, wider than 16:9, so that the fill
// crops and scales.
bmpwriter::Image Stripes(int width, int height, int shift) {
    bmpwriter::Image image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int index = (x / 7 + y / 5 + shift) % 16;
            image.pixels.push_back(std::uint32_t(index * 16) << 16 | std::uint32_t(255 - index * 16) << 8 |
                                   std::uint32_t((index * 97) % 256));
        }
    return image;
}

class LayerShellTest : public SessionTest {
protected:
    std::unique_ptr<HeadlessCompositor> Start(Compositor kind, const std::string& settings = "") {
        fs::path runtime = root / ("compositor-" + std::to_string(++started_)) / "runtime";
        auto compositor = std::make_unique<HeadlessCompositor>(kind, runtime, settings);
        EXPECT_FALSE(compositor->display().empty()) << compositor->log();
        return compositor;
    }

    void Use(const HeadlessCompositor& compositor) {
        SetEnv("WAYLAND_DISPLAY", compositor.display());
        SetEnv("XDG_RUNTIME_DIR", compositor.runtime().string());
        if (!compositor.swaySocket().empty()) {
            SetEnv("SWAYSOCK", compositor.swaySocket());
            SetEnv("XDG_CURRENT_DESKTOP", "sway");
        } else {
            SetEnv("XDG_CURRENT_DESKTOP", "wlroots");
        }
    }

    std::string ChangeOn(const HeadlessCompositor& compositor, const std::string& name) {
        ChildResult change = Change(name, compositor.identity());
        EXPECT_EQ(change.errors, "");
        return change.text;
    }

    // Whether `output` comes to show `expected` within a few seconds.
    static bool Shows(const HeadlessCompositor& compositor, const Screen& expected, const std::string& output = "") {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        std::optional<Screen> shot;
        while (!((shot = compositor.Shoot(output)) && *shot == expected)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static bool HoldersBecome(const HeadlessCompositor& compositor, std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (Holders(compositor.runtime()).size() != count)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(20ms);
        return true;
    }

private:
    int started_ = 0;
};

struct Sample {
    std::string name;
    std::string bytes;
};

std::vector<Sample> SamplesAndVariants() {
    std::vector<Sample> samples;
    for (const char* name : {"SUNSET.BMP", "HILLS.BMP", "TILES.BMP", "RINGS.BMP"})
        samples.push_back({name, ReadWhole(fs::path(KELVANE_SAMPLES_DIR) / name)});
    bmpwriter::Image stripes = Stripes(150, 60, 0);
    samples.push_back({"TOPDOWN.BMP", Bmp(stripes, bmpwriter::TopDown(bmpwriter::Plain(24)))});
    samples.push_back({"CORE8.BMP", Bmp(stripes, bmpwriter::Plain(8, bmpwriter::Header::Os2Core))});
    samples.push_back({"SHORT4.BMP", Bmp(stripes, bmpwriter::Plain(4, bmpwriter::Header::Os2Info2, 16))});
    samples.push_back({"RLE8.BMP", Bmp(stripes, bmpwriter::Compressed(bmpwriter::Plain(8), bmpwriter::Compression::Rle8))});
    return samples;
}

// Two outputs of other shapes, one at scale 1.5, whose physical pixels are
// compared with the picture filled at that size; sway's own configured
// background (red) is started first, and must not hide ours.
TEST_F(LayerShellTest, EverySampleAndVariantFillsEveryOutputAtItsPhysicalSize) {
    auto sway = Start(Compositor::Sway, "output HEADLESS-1 mode 1280x720\n");
    ASSERT_TRUE(sway->Sway("create_output"));
    ASSERT_TRUE(sway->Sway("output HEADLESS-2 mode 1920x1200 scale 1.5"));
    Use(*sway);

    for (const Sample& sample : SamplesAndVariants()) {
        std::string hostPath = AddPicture(sample.name, sample.bytes);
        ASSERT_EQ(ChangeOn(*sway, sample.name), "TRUE") << sample.name;
        EXPECT_TRUE(Shows(*sway, FilledScreen(hostPath, 1280, 720), "HEADLESS-1")) << sample.name;
        EXPECT_TRUE(Shows(*sway, FilledScreen(hostPath, 1920, 1200), "HEADLESS-2")) << sample.name;
    }
    EXPECT_EQ(Holders(sway->runtime()).size(), 1u);
}

TEST_F(LayerShellTest, PhocShowsThePictureAtScaleOneAndAHalf) {
    auto phoc = Start(Compositor::Phoc, "[output:HEADLESS-1]\nmode = 1920x1080\nscale = 1.5\n");
    Use(*phoc);
    for (const Sample& sample : SamplesAndVariants()) {
        std::string hostPath = AddPicture(sample.name, sample.bytes);
        ASSERT_EQ(ChangeOn(*phoc, sample.name), "TRUE") << sample.name;
        EXPECT_TRUE(Shows(*phoc, FilledScreen(hostPath, 1920, 1080))) << sample.name;
    }
}

}  // namespace

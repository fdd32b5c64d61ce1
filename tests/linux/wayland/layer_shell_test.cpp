// Kelvane's own background on real headless compositors (sway, phoc, labwc),
// seen through grim: what each output shows, pixel for pixel, against the
// picture as Kelvane's reader and fill make it.
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "argv.h"
#include "background_holder.h"
#include "bmpwriter.h"
#include "root_background.h"
#include "session_env.h"
#include "sway_servers.h"
#include "terminal.h"
#include "unix_socket.h"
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

// What the compositor's own clients find in their environment.
std::vector<std::pair<std::string, std::string>> SessionOf(const HeadlessCompositor& compositor) {
    std::vector<std::pair<std::string, std::string>> session = {{"WAYLAND_DISPLAY", compositor.display()},
                                                                {"XDG_RUNTIME_DIR", compositor.runtime().string()}};
    switch (compositor.kind()) {
        case Compositor::Sway:
            session.insert(session.end(), {{"SWAYSOCK", compositor.swaySocket()}, {"XDG_CURRENT_DESKTOP", "sway"}});
            break;
        case Compositor::Phoc: session.push_back({"XDG_CURRENT_DESKTOP", "wlroots"}); break;
        case Compositor::Labwc: session.push_back({"XDG_CURRENT_DESKTOP", "labwc:wlroots"}); break;
    }
    return session;
}

class LayerShellTest : public SessionTest {
protected:
    std::unique_ptr<HeadlessCompositor> Start(Compositor kind, const std::string& settings = "",
                                              std::optional<fs::path> runtime = std::nullopt,
                                              const std::string& parentSocket = "") {
        if (!runtime)
            runtime = root / ("compositor-" + std::to_string(++started_)) / "runtime";
        auto compositor = std::make_unique<HeadlessCompositor>(kind, *runtime, settings, parentSocket);
        EXPECT_FALSE(compositor->display().empty()) << compositor->log();
        return compositor;
    }

    void Use(const HeadlessCompositor& compositor) {
        for (const auto& [name, value] : SessionOf(compositor))
            SetEnv(name.c_str(), value);
    }

    // A picture of stripes shifted by `shift` in C:\OS2\BITMAP\ under `name`;
    // its host path.
    std::string AddStripes(const std::string& name, int shift) {
        return AddPicture(name, Bmp(Stripes(150, 60, shift), bmpwriter::Plain(24)));
    }

    std::string ChangeOn(const HeadlessCompositor& compositor, const std::string& name) {
        ChildResult change = Change(name, compositor.identity());
        EXPECT_EQ(change.errors, "");
        return change.text;
    }

    // Whether `output` comes to show `expected` within a few seconds.
    static bool Shows(const HeadlessCompositor& compositor, const Screen& expected, const std::string& output = "") {
        std::optional<Screen> shot = compositor.ShootUntil([&](const Screen& s) { return s == expected; }, output, 10s);
        return shot && *shot == expected;
    }

    static bool HoldersBecome(const HeadlessCompositor& compositor, std::size_t count) {
        return WaitFor([&] { return Holders(compositor.runtime()).size() == count; }, 10s);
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
        samples.push_back({name, ReadFile(fs::path(KELVANE_SAMPLES_DIR) / name)});
    bmpwriter::Image stripes = Stripes(150, 60, 0);
    samples.push_back({"TOPDOWN.BMP", Bmp(stripes, bmpwriter::TopDown(bmpwriter::Plain(24)))});
    samples.push_back({"CORE8.BMP", Bmp(stripes, bmpwriter::Plain(8, bmpwriter::Header::Os2Core))});
    samples.push_back({"SHORT4.BMP", Bmp(stripes, bmpwriter::Plain(4, bmpwriter::Header::Os2Info2, 16))});
    samples.push_back({"RLE8.BMP",
                       Bmp(stripes, bmpwriter::Compressed(bmpwriter::Plain(8), bmpwriter::Compression::Rle8))});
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

// What the shooters saw, in memory they share with the test.
struct Shots {
    std::atomic<bool> done{false};
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> neither{0};  // of the taken, those that showed neither picture
};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// The shots of two grim loops, about 60 a second between them, while 20
// changes go by: each is the one picture or the other, never the
// compositor's grey, sway's own red, a half-drawn picture or a black frame.
// The loops are processes of their own: a change's child forked while a
// thread of this process allocates could find the allocator's lock taken
// for good under AddressSanitizer, and the change starts a thread.
TEST_F(LayerShellTest, OverTwentyChangesTheScreenShowsOnlyTheOldOrTheNewPicture) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    std::string first = AddStripes("FIRST.BMP", 0);
    std::string second = AddStripes("SECOND.BMP", 8);
    Screen shown[] = {FilledScreen(first, 1280, 720), FilledScreen(second, 1280, 720)};
    ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    ASSERT_TRUE(Shows(*sway, shown[0]));

    void* memory = mmap(nullptr, sizeof(Shots), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shots* shots = new (memory) Shots;
    pid_t shooters[2];
    for (pid_t& shooter : shooters) {
        shooter = fork();
        if (shooter == 0) {
            while (!shots->done)
                if (std::optional<Screen> shot = sway->Shoot()) {
                    if (!(*shot == shown[0] || *shot == shown[1]))
                        ++shots->neither;
                    ++shots->taken;
                }
            _exit(0);
        }
        ASSERT_GT(shooter, 0);
    }
    // However slow the shots (under the sanitizers), a few of them fall
    // around each change.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (std::size_t change = 1; change <= 20; ++change) {
        EXPECT_EQ(ChangeOn(*sway, change % 2 ? "SECOND.BMP" : "FIRST.BMP"), "TRUE") << change;
        while (shots->taken < 2 * change && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    shots->done = true;
    for (pid_t shooter : shooters)
        EXPECT_EQ(WaitForExit(shooter), 0);

    EXPECT_EQ(shots->neither, 0u) << "of " << shots->taken << " shots";
    EXPECT_GE(shots->taken, 40u);
    munmap(memory, sizeof(Shots));
    EXPECT_TRUE(Shows(*sway, shown[0]));
    EXPECT_TRUE(HoldersBecome(*sway, 1));
}

// What two grim loops saw of `output` (the only one, when empty) while
// `during` ran, and half a second after: how many shots they took, and how
// many of them showed each of `screens`.
// The loops are processes of their own: a change's child forked while a
// thread of this process allocates could find the allocator's lock taken
// for good under AddressSanitizer.
struct Seen {
    std::size_t taken = 0;
    std::vector<std::size_t> showing;
};

Seen ShotsDuring(const HeadlessCompositor& compositor, const std::vector<Screen>& screens,
                 const std::function<void()>& during, const std::string& output = "") {
    struct Shared {
        std::atomic<bool> done{false};
        std::atomic<std::size_t> taken{0};
        std::atomic<std::size_t> showing[4]{};
    };
    Seen seen;
    if (screens.size() > std::size(Shared{}.showing)) {
        ADD_FAILURE() << "too many screens to look for";
        return seen;
    }
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        ADD_FAILURE() << "no memory to share with the shooters";
        return seen;
    }
    Shared* shared = new (memory) Shared;
    std::vector<pid_t> shooters;
    for (int i = 0; i < 2; ++i) {
        pid_t shooter = fork();
        if (shooter == 0) {
            while (!shared->done)
                if (std::optional<Screen> shot = compositor.Shoot(output)) {
                    for (std::size_t j = 0; j < screens.size(); ++j)
                        if (*shot == screens[j])
                            ++shared->showing[j];
                    ++shared->taken;
                }
            _exit(0);
        }
        if (shooter > 0)
            shooters.push_back(shooter);
        else
            ADD_FAILURE() << "no shooter";
    }
    during();
    std::this_thread::sleep_for(500ms);
    shared->done = true;
    for (pid_t shooter : shooters)
        EXPECT_EQ(WaitForExit(shooter), 0);
    seen.taken = shared->taken;
    for (std::size_t j = 0; j < screens.size(); ++j)
        seen.showing.push_back(shared->showing[j]);
    munmap(memory, sizeof(Shared));
    return seen;
}

struct SwayRestart {
    const char* what;
    std::string settings;  // added to sway's configuration
    std::vector<std::string> commands;
};

class SwayRestartTest : public LayerShellTest, public testing::WithParamInterface<SwayRestart> {};

// However sway starts its own background program (swaybg) anew, for the
// background its configuration names (red) or another, the holder's
// surfaces stay in sight: every shot from the first change on shows our
// picture, and so does the next change.
TEST_P(SwayRestartTest, SwaysOwnBackgroundNeverShowsOverOurs) {
    auto sway = Start(Compositor::Sway, GetParam().settings);
    Use(*sway);
    std::string first = AddStripes("FIRST.BMP", 0);
    std::string second = AddStripes("SECOND.BMP", 8);
    ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    Screen shown = FilledScreen(first, 1280, 720);
    ASSERT_TRUE(Shows(*sway, shown));

    Seen seen = ShotsDuring(*sway, {shown}, [&] {
        for (const std::string& command : GetParam().commands)
            EXPECT_TRUE(sway->Sway(command)) << command;
    });
    EXPECT_EQ(seen.showing[0], seen.taken) << GetParam().what;
    EXPECT_GE(seen.showing[0], 4u);
    EXPECT_EQ(ChangeOn(*sway, "SECOND.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(second, 1280, 720)));
    EXPECT_TRUE(HoldersBecome(*sway, 1));
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, SwayRestartTest,
    testing::Values(SwayRestart{"Reload", "", {"reload"}},
                    SwayRestart{"BackgroundCommand", "", {"output * bg #00ff00 solid_color"}},
                    SwayRestart{"ReloadAndABackgroundCommand", "", {"reload", "output * bg #0000ff solid_color"}},
                    SwayRestart{"AnOutputsOwnBackground", "", {"output HEADLESS-1 bg #00ff00 solid_color"}},
                    SwayRestart{
                        "ReloadOfAnOutputsOwnBackground", "output HEADLESS-1 bg #00ff00 solid_color\n", {"reload"}}),
    [](const testing::TestParamInfo<SwayRestart>& info) { return info.param.what; });

// Whether an output of this sway, turned off and on again, is drawn again:
// sway 1.10's headless and nested outputs are not ("Page-flip failed"), and
// grim waits for them for ever. Tried on an output of its own, left off;
// sway says so within a frame or two.
bool RedrawsAnOutputTurnedOn(const HeadlessCompositor& sway) {
    if (!sway.Sway("create_output") || !sway.Sway("output HEADLESS-2 disable") ||
        !sway.Sway("output HEADLESS-2 enable"))
        return false;
    bool failed = WaitFor([&] { return sway.log().find("Page-flip failed") != std::string::npos; }, 1s);
    return sway.Sway("output HEADLESS-2 disable") && !failed;
}

// An output turned off and on again after a reload, when sway starts its
// own background there anew, shows our picture from its first frame on, and
// then each change.
TEST_F(LayerShellTest, AnOutputTurnedOnAgainShowsOursOverSwaysOwn) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    if (!RedrawsAnOutputTurnedOn(*sway))
        GTEST_SKIP() << "this sway draws no output turned off and on again (\"Page-flip failed\"): no shot can "
                        "show it";
    std::string first = AddStripes("FIRST.BMP", 0);
    std::string second = AddStripes("SECOND.BMP", 8);
    ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    Screen shown = FilledScreen(first, 1280, 720);
    ASSERT_TRUE(sway->Sway("reload"));  // which turns the other output on again
    ASSERT_TRUE(Shows(*sway, shown, "HEADLESS-1"));
    ASSERT_TRUE(sway->Sway("output HEADLESS-1 disable"));

    Seen seen = ShotsDuring(
        *sway, {shown}, [&] { EXPECT_TRUE(sway->Sway("output HEADLESS-1 enable")); }, "HEADLESS-1");
    EXPECT_EQ(seen.showing[0], seen.taken);
    EXPECT_GE(seen.showing[0], 4u);
    EXPECT_EQ(ChangeOn(*sway, "SECOND.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(second, 1280, 720), "HEADLESS-1"));
}

// An output plugged in later gets our picture over sway's own background,
// and so does every change after it.
TEST_F(LayerShellTest, SwaysOwnBackgroundStaysUnderOursOnANewOutput) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    std::string first = AddStripes("FIRST.BMP", 0);
    std::string second = AddStripes("SECOND.BMP", 8);
    ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    ASSERT_TRUE(sway->Sway("reload"));
    ASSERT_TRUE(sway->Sway("create_output"));
    ASSERT_TRUE(sway->Sway("output HEADLESS-2 mode 800x600"));
    std::this_thread::sleep_for(500ms);  // for sway's own background to come up there, if it would show
    EXPECT_TRUE(Shows(*sway, FilledScreen(first, 800, 600), "HEADLESS-2"));
    EXPECT_EQ(ChangeOn(*sway, "SECOND.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(second, 1280, 720), "HEADLESS-1"));
    EXPECT_TRUE(Shows(*sway, FilledScreen(second, 800, 600), "HEADLESS-2"));
}

// sway restarted under a session that goes on: the SWAYSOCK the session
// was given names the socket of the sway that has gone. The new sway, on
// the same display, is found all the same and keeps its own background
// (red) under ours, through a reload too.
TEST_F(LayerShellTest, ASwayRestartedUnderTheSessionIsFoundByItsDisplay) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    fs::path runtime = sway->runtime();
    std::string display = sway->display();
    sway->Kill();
    sway = Start(Compositor::Sway, "", runtime);
    ASSERT_EQ(sway->display(), display);
    ASSERT_NE(sway->swaySocket(), std::getenv("SWAYSOCK"));
    ASSERT_TRUE(Shows(*sway, Screen{1280, 720, std::vector<std::uint32_t>(1280 * 720, 0xff0000)}));
    std::string sky = AddStripes("SKY.BMP", 2);
    Screen shown = FilledScreen(sky, 1280, 720);

    ASSERT_EQ(ChangeOn(*sway, "SKY.BMP"), "TRUE");
    Seen seen = ShotsDuring(*sway, {shown}, [&] { EXPECT_TRUE(sway->Sway("reload")); });
    EXPECT_EQ(seen.showing[0], seen.taken);
    EXPECT_GT(seen.taken, 0u);
}

std::size_t MappedBuffers(pid_t holder) {
    std::string maps = ReadFile("/proc/" + std::to_string(holder) + "/maps");
    std::size_t count = 0;
    for (std::size_t at = 0; (at = maps.find("memfd:kelvane-background", at)) != std::string::npos; ++at)
        ++count;
    return count;
}

// The count once it has stayed the same for a while: the buffer shown
// before goes once the compositor has drawn the new one, and an output left
// may be configured anew, its buffer replaced, while the holder settles.
std::size_t SettledBuffers(pid_t holder) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::size_t count = MappedBuffers(holder);
    for (int steady = 0; steady < 10 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
        std::size_t now = MappedBuffers(holder);
        steady = now == count ? steady + 1 : 0;
        count = now;
    }
    return count;
}

// An output plugged in later gets the picture from the holder, which keeps
// one buffer for each output; the next change reaches both, and the
// buffers shown before are freed once it is drawn.
TEST_F(LayerShellTest, AnOutputPluggedInLaterGetsThePicture) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    std::string sky = AddStripes("SKY.BMP", 3);
    ASSERT_EQ(ChangeOn(*sway, "SKY.BMP"), "TRUE");
    ASSERT_TRUE(sway->Sway("create_output"));
    ASSERT_TRUE(sway->Sway("output HEADLESS-2 mode 800x600"));

    EXPECT_TRUE(Shows(*sway, FilledScreen(sky, 800, 600), "HEADLESS-2"));
    std::vector<pid_t> holders = Holders(sway->runtime());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(MappedBuffers(holders[0]), 2u);

    std::string sea = AddStripes("SEA.BMP", 11);
    EXPECT_EQ(ChangeOn(*sway, "SEA.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(sea, 1280, 720), "HEADLESS-1"));
    EXPECT_TRUE(Shows(*sway, FilledScreen(sea, 800, 600), "HEADLESS-2"));
    EXPECT_EQ(SettledBuffers(holders[0]), 2u);
}

// An output unplugged takes its buffer with it. sway 1.7 unplugs none of
// its headless outputs, so these outputs are windows of a sway nested in
// another: one goes when its window is closed.
TEST_F(LayerShellTest, AnOutputUnpluggedTakesItsBufferWithIt) {
    auto outer = Start(Compositor::Sway);
    auto nested = Start(Compositor::Sway, "", std::nullopt, (outer->runtime() / outer->display()).string());
    ASSERT_TRUE(nested->Sway("create_output"));
    Use(*nested);
    AddStripes("SKY.BMP", 3);
    ASSERT_EQ(ChangeOn(*nested, "SKY.BMP"), "TRUE");
    std::vector<pid_t> holders = Holders(nested->runtime());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(MappedBuffers(holders[0]), 2u);

    // The window is there once the outer sway has mapped it.
    WaitFor([&] { return outer->Sway("[title=\"wlroots - WL-2\"] kill"); }, 10s);
    EXPECT_EQ(SettledBuffers(holders[0]), 1u);
    std::string sea = AddStripes("SEA.BMP", 11);
    EXPECT_EQ(ChangeOn(*nested, "SEA.BMP"), "TRUE");
    std::optional<Screen> shot = nested->Shoot("WL-1");
    ASSERT_TRUE(shot);
    EXPECT_TRUE(Shows(*nested, FilledScreen(sea, shot->width, shot->height), "WL-1"));
}

// Each change runs in a process of its own that ends with it: the
// background stays, and its holder shows the changes after it; a picture
// that cannot be read changes neither the background nor its holder.
TEST_F(LayerShellTest, APictureThatCannotBeReadLeavesTheBackgroundAndItsHolder) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    std::string first = AddStripes("FIRST.BMP", 0);
    std::string second = AddStripes("SECOND.BMP", 5);
    AddPicture("BROKEN.BMP", "BM not a picture");

    ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    std::vector<pid_t> before = Holders(sway->runtime());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(Shows(*sway, FilledScreen(first, 1280, 720)));

    EXPECT_EQ(ChangeOn(*sway, "BROKEN.BMP"), "FALSE");
    EXPECT_EQ(Holders(sway->runtime()), before);
    EXPECT_TRUE(Shows(*sway, FilledScreen(first, 1280, 720)));

    ASSERT_EQ(ChangeOn(*sway, "SECOND.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(second, 1280, 720)));
    EXPECT_EQ(Holders(sway->runtime()), before);
}

// A holder that hangs (stopped) or has died does not hold the rotation up:
// past the wait for its answer the change starts a new holder, which shows
// the picture, and the hung one is ended.
TEST_F(LayerShellTest, AHungOrDeadHolderIsReplaced) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    std::string first = AddStripes("FIRST.BMP", 0);
    std::string second = AddStripes("SECOND.BMP", 9);
    for (int signal : {SIGSTOP, SIGKILL}) {
        ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE") << signal;
        ASSERT_TRUE(HoldersBecome(*sway, 1));
        std::vector<pid_t> before = Holders(sway->runtime());
        kill(before[0], signal);
        EXPECT_EQ(ChangeOn(*sway, "SECOND.BMP"), "TRUE") << signal;
        EXPECT_TRUE(Shows(*sway, FilledScreen(second, 1280, 720))) << signal;
        EXPECT_TRUE(HoldersBecome(*sway, 1)) << signal;
        EXPECT_NE(Holders(sway->runtime()), before) << signal;
    }
}

class OtherVersionTest : public LayerShellTest, public testing::WithParamInterface<char> {};

// The change starts a holder of its own version, which ends the other one
// once its own picture is up: the screen shows the picture before, then
// the new one, and nothing else between them. The new holder takes the
// next change itself.
TEST_P(OtherVersionTest, AHolderOfAnotherVersionIsReplacedWithoutAFrameBetween) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    std::string first = AddStripes("FIRST.BMP", 0);
    std::string second = AddStripes("SECOND.BMP", 8);
    Screen shown[] = {FilledScreen(first, 1280, 720), FilledScreen(second, 1280, 720)};
    ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    std::vector<pid_t> before = Holders(sway->runtime());
    ASSERT_EQ(before.size(), 1u);
    OtherVersionHolder other(HolderSocket(*sway), GetParam(), sway->identity());
    ASSERT_TRUE(other.listening());

    Seen seen = ShotsDuring(*sway, {shown[0], shown[1]}, [&] { EXPECT_EQ(ChangeOn(*sway, "SECOND.BMP"), "TRUE"); });
    EXPECT_EQ(seen.showing[0] + seen.showing[1], seen.taken);
    EXPECT_GE(seen.showing[1], 2u);
    EXPECT_EQ(other.Gone(), 0);
    ASSERT_TRUE(HoldersBecome(*sway, 1));
    std::vector<pid_t> after = Holders(sway->runtime());
    EXPECT_NE(after, before);

    EXPECT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, shown[0]));
    EXPECT_EQ(Holders(sway->runtime()), after);
}

INSTANTIATE_TEST_SUITE_P(FirstAndLater, OtherVersionTest, testing::Values(1, 3),
                         [](const testing::TestParamInfo<char>& info) {
                             return "Version" + std::to_string(int(info.param));
                         });

// Whether a descriptor came with what was sent on `connection`.
bool SentDescriptor(int connection) {
    char byte;
    iovec part = {&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    return recvmsg(connection, &message, MSG_DONTWAIT) >= 0 && CMSG_FIRSTHDR(&message) != nullptr;
}

// Something of another user's listening where the holder would is handed
// nothing: the change starts a holder of its own.
TEST_F(LayerShellTest, AListenerNotOursIsHandedNoPicture) {
    auto sway = Start(Compositor::Sway);
    if (!sway->identity())
        GTEST_SKIP() << "the compositor runs as this test's user";
    Use(*sway);
    std::string sky = AddStripes("SKY.BMP", 7);
    std::string path = HolderSocket(*sway);
    int listener = ListenAt(path, SOCK_NONBLOCK);
    ASSERT_GE(listener, 0);
    fs::permissions(path, fs::perms::all);

    EXPECT_EQ(ChangeOn(*sway, "SKY.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(sky, 1280, 720)));
    for (int connection; (connection = accept(listener, nullptr, nullptr)) >= 0; close(connection))
        EXPECT_FALSE(SentDescriptor(connection));
    close(listener);
}

// What the real program is started with on drive C: `drive`, in the
// compositor's session.
Strings ProgramEnvironment(const fs::path& drive, const HeadlessCompositor& compositor) {
    Strings env = {"PATH=/usr/bin:/bin", "TERM=xterm", "OS2_DRIVE_C=" + drive.string()};
    for (const auto& [name, value] : SessionOf(compositor))
        env.push_back(name + "=" + value);
    return env;
}

// A picture of stripes shifted by `shift` in drive C: `drive`, readable by
// the compositor's user; the screen it fills.
Screen AddToDrive(const fs::path& drive, const std::string& name, int shift) {
    fs::create_directories(drive / "OS2" / "BITMAP");
    fs::path picture = drive / "OS2" / "BITMAP" / name;
    std::ofstream(picture, std::ios::binary) << Bmp(Stripes(150, 60, shift), bmpwriter::Plain(24));
    fs::permissions(picture, fs::perms::owner_read | fs::perms::others_read | fs::perms::group_read);
    return FilledScreen(picture, 1280, 720);
}

// The background stays after Q, until the next run of the program hands
// its own picture to the holder the first run left.
TEST_F(LayerShellTest, AfterQTheBackgroundStaysUntilTheNextRunReplacesIt) {
    auto sway = Start(Compositor::Sway);
    fs::path drives[2] = {root / "first", root / "second"};
    Screen screens[2] = {AddToDrive(drives[0], "ONLY.BMP", 0), AddToDrive(drives[1], "ONLY.BMP", 6)};
    std::vector<pid_t> before;
    for (int run = 0; run < 2; ++run) {
        ProgramInTerminal program({"1"}, ProgramEnvironment(drives[run], *sway), {.user = sway->identity()});
        ASSERT_TRUE(Shows(*sway, screens[run])) << run;
        program.Type("q");
        EXPECT_EQ(program.WaitForEnd(kGenerousDeadline), 0);
        ASSERT_TRUE(HoldersBecome(*sway, 1));
        if (run == 1) {
            EXPECT_EQ(Holders(sway->runtime()), before);
        }
        before = Holders(sway->runtime());
        EXPECT_TRUE(Shows(*sway, screens[run])) << run;
    }
}

// On labwc (Debian 12 has none) the program's first picture shows, the
// next change shows the other one, and after Q that one stays with its
// holder. The space key changes, the interval never comes.
TEST_F(LayerShellTest, OnLabwcTheBackgroundShowsChangesAndOutlivesQ) {
    if (!fs::exists("/usr/bin/labwc"))
        GTEST_SKIP() << "labwc is not installed (Debian 12 has no package of it)";
    auto labwc = Start(Compositor::Labwc);
    Screen screens[2] = {AddToDrive(root / "drive", "FIRST.BMP", 0), AddToDrive(root / "drive", "SECOND.BMP", 8)};
    ProgramInTerminal program({"3600"}, ProgramEnvironment(root / "drive", *labwc), {.user = labwc->identity()});
    program.Type(" ");
    int first = -1;
    ASSERT_TRUE(WaitFor([&] {
        std::optional<Screen> shot = labwc->Shoot();
        first = !shot ? -1 : *shot == screens[0] ? 0 : *shot == screens[1] ? 1 : -1;
        return first >= 0;
    }));
    program.Type(" ");
    EXPECT_TRUE(Shows(*labwc, screens[1 - first]));
    program.Type("q");
    EXPECT_EQ(program.WaitForEnd(kGenerousDeadline), 0);
    ASSERT_TRUE(HoldersBecome(*labwc, 1));
    std::vector<pid_t> holder = Holders(labwc->runtime());
    EXPECT_TRUE(Shows(*labwc, screens[1 - first]));
    EXPECT_EQ(Holders(labwc->runtime()), holder);
}

// The compositor dies under the background: the holder goes with it, the
// rotation goes on, and the next compositor on the same display gets the
// next picture.
TEST_F(LayerShellTest, ACompositorKilledMidRunIsSurvivedAndTheNextOneGetsThePicture) {
    auto phoc = Start(Compositor::Phoc);
    Use(*phoc);
    fs::path runtime = phoc->runtime();
    std::string display = phoc->display();
    std::string sky = AddStripes("SKY.BMP", 2);
    ASSERT_EQ(ChangeOn(*phoc, "SKY.BMP"), "TRUE");

    phoc->Kill();
    EXPECT_TRUE(HoldersBecome(*phoc, 0));
    EXPECT_EQ(ChangeOn(*phoc, "SKY.BMP"), "null");

    phoc = Start(Compositor::Phoc, "", runtime);
    ASSERT_EQ(phoc->display(), display);
    EXPECT_EQ(ChangeOn(*phoc, "SKY.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*phoc, FilledScreen(sky, 1280, 720)));
}

// The name goes to the first holder as one argument, and to none after it
// (they get the open file), never to a shell; sway is told once, when that
// holder starts, and what it is told names no picture at all. (The holder
// asks for sway's events first; this socket answers that with a command's
// reply, so it hears none.)
TEST_F(LayerShellTest, HostileNamesReachNeitherAShellNorTheIpc) {
    auto phoc = Start(Compositor::Phoc);
    Use(*phoc);
    ServedSwaySocket served(root / "sway.sock", SwayReply::Success);
    fs::permissions(root / "sway.sock", fs::perms::all);  // the change runs as the compositor's user
    SetEnv("SWAYSOCK", (root / "sway.sock").string());
    SetEnv("XDG_CURRENT_DESKTOP", "sway");
    std::string bytes = Bmp(Stripes(150, 60, 4), bmpwriter::Plain(24));

    for (const std::string& name : PictureNames()) {
        std::string hostPath = AddPicture(name, bytes);
        EXPECT_EQ(ChangeOn(*phoc, name), "TRUE") << name;
        EXPECT_TRUE(Shows(*phoc, FilledScreen(hostPath, 1280, 720))) << name;
    }
    Strings expected = {SubscribeMessage(R"(["workspace"])"), RunCommandMessage("output * bg /dev/null fill")};
    EXPECT_EQ(served.Messages(), expected);
    for (const fs::path& folder : {fs::current_path(), phoc->runtime(), fs::path("/")})
        EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
}

// A Wayland session without the layer shell (GNOME's, or one gone) has an
// X server only as Xwayland, whose root window no one sees.
TEST_F(LayerShellTest, UnderWaylandTheXRootIsNeverTheDesktop) {
    std::unique_ptr<Xvfb> xwayland = StartOnOwnDisplay({});
    ASSERT_TRUE(xwayland && xwayland->started());
    xwayland->Select();
    SetEnv("PATH", "/usr/bin:/bin");
    SetEnv("XDG_CURRENT_DESKTOP", "niri");
    AddPicture("SKY.BMP", QuartersBmp());

    SetEnv("WAYLAND_DISPLAY", "wayland-gone");
    EXPECT_EQ(Change("SKY.BMP").text, "null");
    EXPECT_FALSE(RootHasBackground(*xwayland));

    SetEnv("WAYLAND_DISPLAY", "");
    EXPECT_EQ(Change("SKY.BMP").text, "TRUE");
    EXPECT_TRUE(RootHasBackground(*xwayland));
}

// A compositor that takes the connection and never answers costs the
// change a couple of seconds, not the rotation.
TEST_F(LayerShellTest, ACompositorThatNeverAnswersIsNoDesktop) {
    AddPicture("SKY.BMP", QuartersBmp());
    int listener = ListenAt(runtime / "wayland-hung");
    ASSERT_GE(listener, 0);
    SetEnv("WAYLAND_DISPLAY", "wayland-hung");

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Change("SKY.BMP").text, "null");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    close(listener);
}

}  // namespace

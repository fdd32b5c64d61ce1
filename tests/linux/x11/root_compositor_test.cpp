// What a compositor shows of the root's background: each change whole, from
// the change's own picture, with the compositors people run over the root
// (xcompmgr, picom with its xrender and glx backends), read back from the
// screen as the user sees it.

// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "x_clients.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Width = 160, Height = 120;
const std::vector<std::string> Screen{"-screen", "0", "160x120x24"};
const std::uint32_t Colours[] = {0xFF0000, 0x00FF00, 0x0000FF};

struct CompositorCase {
    const char* name;
    std::vector<std::string> command;
};

std::ostream& operator<<(std::ostream& out, const CompositorCase& c) {
    return out << c.name;
}

const CompositorCase Xcompmgr{"xcompmgr", {"xcompmgr"}};
const CompositorCase PicomXrender{"picom_xrender", {"picom", "--backend", "xrender"}};
// Mesa's software rasteriser: Xvfb has no GPU.
const CompositorCase PicomGlx{"picom_glx", {"picom", "--backend", "glx"}};

// A compositor on the test's server while this lives, once it owns the
// screen's compositing selection.
class Compositor {
public:
    Compositor(const Xvfb& server, const Observer& observer, const std::vector<std::string>& command) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            server.Select();
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            int null = open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd)
                dup2(null, fd);
            std::vector<char*> argv;
            for (const std::string& word : command)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        Atom selection = XInternAtom(observer.display(), "_NET_WM_CM_S0", False);
        for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline && !running_;) {
            running_ = XGetSelectionOwner(observer.display(), selection) != None;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Compositor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool running() const { return running_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
};

Picture Solid(std::uint32_t colour) {
    return MakePicture(Width, Height, [colour](int, int) { return colour; });
}

// The colour the whole screen shows; none (0xFFFFFFFF) when it shows more
// than one.
std::uint32_t ScreenColour(const Observer& observer) {
    std::vector<std::uint32_t> pixels = observer.Pixels(observer.root(), Width, Height);
    if (pixels.empty() || std::any_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p != pixels[0]; }))
        return 0xFFFFFFFF;
    return pixels[0];
}

bool ShowsWithin(const Observer& observer, std::uint32_t colour, std::chrono::seconds wait) {
    for (auto deadline = Clock::now() + wait; Clock::now() < deadline;) {
        if (ScreenColour(observer) == colour)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A server of its own, the compositor over its root, and Kelvane's desktop
// session on it.
class RootUnderCompositor : public testing::TestWithParam<CompositorCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(compositor.running());
        ASSERT_TRUE(desktop.opened);
    }

    Xvfb server{Screen};
    Observer observer{server};
    Compositor compositor{server, observer, GetParam().command};
    DesktopSession desktop{server};
};

// xcompmgr repaints only after an event: with the root cleared quietly, it
// went on showing the picture before on every other change.
TEST_P(RootUnderCompositor, ShowsEveryChangeWhole) {
    for (int change = 0; change < 6; ++change) {
        std::uint32_t colour = Colours[change % 3];
        ASSERT_TRUE(ShowPictureOnX11Root(Solid(colour))) << "change " << change;
        EXPECT_TRUE(ShowsWithin(observer, colour, std::chrono::seconds(5))) << "change " << change;
    }
}

// Back to back, a compositor still reads the pixmap it was shown while the
// next change is drawn: no reading of the screen may mix two pictures. (At
// hundreds of changes a second, picom now and then finds the pixmap it was
// named freed two changes later before it took it, and shows its own plain
// background for that frame: whole, and none of ours.)
TEST_P(RootUnderCompositor, BackToBackChangesNeverTear) {
    ASSERT_TRUE(ShowPictureOnX11Root(Solid(Colours[2])));
    ASSERT_TRUE(ShowsWithin(observer, Colours[2], std::chrono::seconds(5)));

    std::atomic<bool> done{false};
    std::atomic<long> changes{0};
    std::atomic<std::uint32_t> onScreen{Colours[2]};
    // In bursts of random length, each followed by a breath until the screen
    // shows its last picture (a second at most): picom 12 paints nothing
    // while the changes come with none, Mesa's software GL on a loaded
    // machine may take long over a frame, and bursts of one length can meet
    // a compositor's steady pace on the same colour every time.
    std::thread changer([&] {
        std::minstd_rand random(7);
        for (long change = 0; !done; ++change) {
            std::uint32_t colour = Colours[change % 3];
            if (ShowPictureOnX11Root(Solid(colour)))
                ++changes;
            if (random() % 10 != 0)
                continue;
            for (auto end = Clock::now() + std::chrono::seconds(1); !done && onScreen != colour && Clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::set<std::uint32_t> seen;
    int readings = 0, torn = 0;
    // At least 1.5 s of readings, and on until every colour was seen once: a
    // software-rendering compositor on a loaded machine paints few frames.
    auto least = Clock::now() + std::chrono::milliseconds(1500), most = least + std::chrono::seconds(10);
    auto allSeen = [&seen] {
        return std::all_of(std::begin(Colours), std::end(Colours), [&](auto c) { return seen.count(c); });
    };
    for (auto now = Clock::now(); now < most && (now < least || !allSeen()); now = Clock::now(), ++readings) {
        std::uint32_t colour = ScreenColour(observer);
        if (colour == 0xFFFFFFFF)
            ++torn;
        else
            seen.insert(colour);
        onScreen = colour;
    }
    done = true;
    changer.join();
    EXPECT_EQ(torn, 0) << "of " << readings << " readings, in " << changes << " changes";
    for (std::uint32_t colour : Colours)
        EXPECT_EQ(seen.count(colour), 1u) << "never shown: " << colour;
}

INSTANTIATE_TEST_SUITE_P(Compositors, RootUnderCompositor, testing::Values(Xcompmgr, PicomXrender, PicomGlx),
                         [](const testing::TestParamInfo<CompositorCase>& info) { return info.param.name; });

}  // namespace

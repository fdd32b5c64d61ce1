// Kelvane's own background on real headless compositors (sway 1.7, phoc),
// seen through grim: what each output shows, pixel for pixel, against the
// picture as Kelvane's reader and fill make it.
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <utmp.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "argv.h"
#include "bmpwriter.h"
#include "compositor.h"
#include "session_env.h"
#include "sway_servers.h"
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
        samples.push_back({name, ReadFile(fs::path(KELVANE_SAMPLES_DIR) / name)});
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
    std::string first = AddPicture("FIRST.BMP", Bmp(Stripes(150, 60, 0), bmpwriter::Plain(24)));
    std::string second = AddPicture("SECOND.BMP", Bmp(Stripes(150, 60, 8), bmpwriter::Plain(24)));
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
        EXPECT_EQ(WaitWithDeadline(shooter), 0);

    EXPECT_EQ(shots->neither, 0u) << "of " << shots->taken << " shots";
    EXPECT_GE(shots->taken, 40u);
    munmap(memory, sizeof(Shots));
    EXPECT_TRUE(Shows(*sway, shown[0]));
    EXPECT_TRUE(HoldersBecome(*sway, 1));
}

// sway is told to drop its own background (red) only when a holder
// starts; the swaybg it starts after that, on `reload` or for an output
// plugged in later, stays under the surfaces of the holder, which keeps
// showing each change over it.
TEST_F(LayerShellTest, SwaysOwnBackgroundStaysUnderOursAfterAReloadAndOnANewOutput) {
    auto sway = Start(Compositor::Sway);
    Use(*sway);
    std::string first = AddPicture("FIRST.BMP", Bmp(Stripes(150, 60, 0), bmpwriter::Plain(24)));
    std::string second = AddPicture("SECOND.BMP", Bmp(Stripes(150, 60, 8), bmpwriter::Plain(24)));
    ASSERT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    ASSERT_TRUE(sway->Sway("reload"));
    std::this_thread::sleep_for(500ms);  // for the configured background to come back, if it would show
    EXPECT_TRUE(Shows(*sway, FilledScreen(first, 1280, 720)));
    EXPECT_EQ(ChangeOn(*sway, "SECOND.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(second, 1280, 720)));

    ASSERT_TRUE(sway->Sway("create_output"));
    ASSERT_TRUE(sway->Sway("output HEADLESS-2 mode 800x600"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(Shows(*sway, FilledScreen(second, 800, 600), "HEADLESS-2"));
    EXPECT_EQ(ChangeOn(*sway, "FIRST.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(first, 1280, 720), "HEADLESS-1"));
    EXPECT_TRUE(Shows(*sway, FilledScreen(first, 800, 600), "HEADLESS-2"));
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
    std::string sky = AddPicture("SKY.BMP", Bmp(Stripes(150, 60, 3), bmpwriter::Plain(24)));
    ASSERT_EQ(ChangeOn(*sway, "SKY.BMP"), "TRUE");
    ASSERT_TRUE(sway->Sway("create_output"));
    ASSERT_TRUE(sway->Sway("output HEADLESS-2 mode 800x600"));

    EXPECT_TRUE(Shows(*sway, FilledScreen(sky, 800, 600), "HEADLESS-2"));
    std::vector<pid_t> holders = Holders(sway->runtime());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(MappedBuffers(holders[0]), 2u);

    std::string sea = AddPicture("SEA.BMP", Bmp(Stripes(150, 60, 11), bmpwriter::Plain(24)));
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
    AddPicture("SKY.BMP", Bmp(Stripes(150, 60, 3), bmpwriter::Plain(24)));
    ASSERT_EQ(ChangeOn(*nested, "SKY.BMP"), "TRUE");
    std::vector<pid_t> holders = Holders(nested->runtime());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(MappedBuffers(holders[0]), 2u);

    // The window is there once the outer sway has mapped it.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!outer->Sway("[title=\"wlroots - WL-2\"] kill") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(SettledBuffers(holders[0]), 1u);
    std::string sea = AddPicture("SEA.BMP", Bmp(Stripes(150, 60, 11), bmpwriter::Plain(24)));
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
    std::string first = AddPicture("FIRST.BMP", Bmp(Stripes(150, 60, 0), bmpwriter::Plain(24)));
    std::string second = AddPicture("SECOND.BMP", Bmp(Stripes(150, 60, 5), bmpwriter::Plain(24)));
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
    std::string first = AddPicture("FIRST.BMP", Bmp(Stripes(150, 60, 0), bmpwriter::Plain(24)));
    std::string second = AddPicture("SECOND.BMP", Bmp(Stripes(150, 60, 9), bmpwriter::Plain(24)));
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
    std::string sky = AddPicture("SKY.BMP", Bmp(Stripes(150, 60, 7), bmpwriter::Plain(24)));
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string path = (sway->runtime() / ("kelvane-background-" + sway->display())).string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    fs::permissions(path, fs::perms::all);

    EXPECT_EQ(ChangeOn(*sway, "SKY.BMP"), "TRUE");
    EXPECT_TRUE(Shows(*sway, FilledScreen(sky, 1280, 720)));
    for (int connection; (connection = accept(listener, nullptr, nullptr)) >= 0; close(connection))
        EXPECT_FALSE(SentDescriptor(connection));
    close(listener);
}

// The real program in a terminal of its own, as the compositor's user, on
// a drive C: of one picture; it ends with Q.
class Program {
public:
    Program(const fs::path& drive, const HeadlessCompositor& compositor) {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm", "OS2_DRIVE_C=" + drive.string(),
                                        "XDG_RUNTIME_DIR=" + compositor.runtime().string(),
                                        "WAYLAND_DISPLAY=" + compositor.display(),
                                        "SWAYSOCK=" + compositor.swaySocket(), "XDG_CURRENT_DESKTOP=sway"};
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            login_tty(slave);
            if (compositor.identity())
                BecomeOrExit(*compositor.identity());
            execle(KELVANE_BINARY, "kelvane", "1", static_cast<char*>(nullptr), ArgvOf(env).data());
            _exit(127);
        }
        close(slave);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }
    // Presses Q; the exit status, -1 when it does not end normally.
    int Quit() {
        char buffer[4096];
        if (write(master_, "q", 1) != 1)
            return -1;
        int status = WaitWithDeadline(pid_);
        pid_ = -1;
        while (read(master_, buffer, sizeof buffer) > 0) {
        }
        return status;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

// The background stays after Q, until the next run of the program hands
// its own picture to the holder the first run left.
TEST_F(LayerShellTest, AfterQTheBackgroundStaysUntilTheNextRunReplacesIt) {
    auto sway = Start(Compositor::Sway);
    fs::path drives[2] = {root / "first", root / "second"};
    Screen screens[2];
    for (int run = 0; run < 2; ++run) {
        fs::create_directories(drives[run] / "OS2" / "BITMAP");
        fs::path picture = drives[run] / "OS2" / "BITMAP" / "ONLY.BMP";
        std::ofstream(picture, std::ios::binary) << Bmp(Stripes(150, 60, run * 6), bmpwriter::Plain(24));
        fs::permissions(picture, fs::perms::owner_read | fs::perms::others_read | fs::perms::group_read);
        screens[run] = FilledScreen(picture, 1280, 720);
    }
    std::vector<pid_t> before;
    for (int run = 0; run < 2; ++run) {
        Program program(drives[run], *sway);
        ASSERT_TRUE(Shows(*sway, screens[run])) << run;
        EXPECT_EQ(program.Quit(), 0);
        ASSERT_TRUE(HoldersBecome(*sway, 1));
        if (run == 1) {
            EXPECT_EQ(Holders(sway->runtime()), before);
        }
        before = Holders(sway->runtime());
        EXPECT_TRUE(Shows(*sway, screens[run])) << run;
    }
}

// The compositor dies under the background: the holder goes with it, the
// rotation goes on, and the next compositor on the same display gets the
// next picture.
TEST_F(LayerShellTest, ACompositorKilledMidRunIsSurvivedAndTheNextOneGetsThePicture) {
    auto phoc = Start(Compositor::Phoc);
    Use(*phoc);
    fs::path runtime = phoc->runtime();
    std::string display = phoc->display();
    std::string sky = AddPicture("SKY.BMP", Bmp(Stripes(150, 60, 2), bmpwriter::Plain(24)));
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
// holder starts, and what it is told names no picture at all.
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
    Strings expected = {RunCommandMessage("output * bg /dev/null fill")};
    EXPECT_EQ(served.Messages(), expected);
    for (const fs::path& folder : {fs::current_path(), phoc->runtime(), fs::path("/")})
        EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
}

// True when the root window names a background pixmap, as a setter of the X
// desktop conventions leaves it.
bool RootHasBackground(const Xvfb& server) {
    return RunAgainst(server, {"/bin/sh", "-c", "xprop -root _XROOTPMAP_ID | grep -q 'pixmap id #'"});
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
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (runtime / "wayland-hung").c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    SetEnv("WAYLAND_DISPLAY", "wayland-hung");

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Change("SKY.BMP").text, "null");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    close(listener);
}

}  // namespace

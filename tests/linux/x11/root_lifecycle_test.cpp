// Changes over time: the server's memory stays flat, other setters'
// leftovers are handled safely, and a lost or refusing server costs no more
// than the change at hand.

// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "desktop/x11/screens.h"
#include "x_clients.h"
#include "x_resources.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace {

// Has the size of SmallScreen, 64 by 48, so the picture covers the screen one to one: nothing is
// scaled or cropped, and the root pixmap must read back as exactly SolidPixels of the same colour.
Picture Solid(std::uint32_t colour) {
    return MakePicture(64, 48, [colour](int, int) { return colour; });
}

std::vector<std::uint32_t> SolidPixels(std::uint32_t colour) {
    return std::vector<std::uint32_t>(64 * 48, colour);
}

const std::vector<std::string> SmallScreen{"-screen", "0", "64x48x24"};

TEST(X11RootLifecycle, TwoHundredChangesLeaveTheServerAsOneDid) {
    Xvfb server(SmallScreen);
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    ServerUse before = MeasureServer(observer.display());
    // From the second change on, the picture of the change before is kept
    // beside the one on screen.
    ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x102030)));
    ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x708090)));
    ServerUse steady = MeasureServer(observer.display());
    EXPECT_GT(steady.pixmapBytes, 0u);
    for (int change = 2; change < 200; ++change)
        ASSERT_TRUE(ShowPictureOnX11Root(Solid(change % 2 ? 0x405060 : 0x708090))) << "change " << change;
    EXPECT_EQ(MeasureServer(observer.display()), steady);
    Pixmap shown = observer.PropertyPixmap("_XROOTPMAP_ID");
    EXPECT_EQ(observer.Pixels(shown, 64, 48), SolidPixels(0x405060));

    // Once we are gone, to another display here as at the end of the
    // process, the background is all that stays, and the next setter frees
    // it by the properties.
    Xvfb elsewhere(SmallScreen);
    ASSERT_TRUE(elsewhere.started());
    DesktopSession moved(elsewhere);
    ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x102030)));
    ServerUse left = MeasureServer(observer.display());
    EXPECT_EQ(left.sharedSegments, 0) << left;
    EXPECT_LT(left.pixmapBytes, steady.pixmapBytes) << left;
    EXPECT_EQ(observer.Pixels(shown, 64, 48), SolidPixels(0x405060));
    EXPECT_EQ(observer.Pixels(observer.root(), 64, 48), SolidPixels(0x405060));
    XKillClient(observer.display(), shown);
    XSync(observer.display(), False);
    EXPECT_FALSE(observer.Exists(shown));
    EXPECT_EQ(MeasureServer(observer.display()).clients, before.clients - 1);  // the desktop's, closed by the move
}

TEST(X11RootLifecycle, AnotherSettersRetainedPixmapIsFreed) {
    Xvfb server(SmallScreen);
    ASSERT_TRUE(server.started());
    Pixmap theirs;
    {
        Observer setter(server);
        theirs = XCreatePixmap(setter.display(), setter.root(), 64, 48, 24);
        setter.SetProperty("_XROOTPMAP_ID", XA_PIXMAP, theirs);
        setter.SetProperty("ESETROOT_PMAP_ID", XA_PIXMAP, theirs);
        // Keeps the pixmap when the setter's connection closes at the end of this block. With the
        // default mode the server would free it there, and nothing would be left for our change to
        // free.
        XSetCloseDownMode(setter.display(), RetainPermanent);
    }
    DesktopSession desktop(server);
    Observer observer(server);
    // Without this, a pixmap that had already gone would pass the last check though our change
    // freed nothing.
    ASSERT_TRUE(observer.Exists(theirs));
    ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x123456)));
    EXPECT_FALSE(observer.Exists(theirs));
}

TEST(X11RootLifecycle, PropertiesNamingAKilledSetterDoNotCostTheNextChange) {
    Xvfb server(SmallScreen);
    ASSERT_TRUE(server.started());
    DesktopSession desktop(server);
    Observer observer(server);
    ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x111111)));
    // Someone frees our pixmap and leaves the properties naming it; the
    // next connection may be given the same numbers again.
    XKillClient(observer.display(), observer.PropertyPixmap("_XROOTPMAP_ID"));
    XSync(observer.display(), False);
    ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x222222)));
    Pixmap shown = observer.PropertyPixmap("_XROOTPMAP_ID");
    // Should the new pixmap get the number the properties still hold, freeing the old background
    // by that number would take the new one with it; hence the check that it exists after the
    // change.
    EXPECT_TRUE(observer.Exists(shown));
    EXPECT_EQ(observer.Pixels(shown, 64, 48), SolidPixels(0x222222));
}

// What a crashed or careless setter may leave behind, beside a live client
// whose resources must all survive our change.
struct Leftovers {
    // These three belong to the live client. XKillClient on any one of them would end that client
    // and take all three.
    Pixmap mine, other;
    Window window;
    // Made by a client that has since disconnected, so the number names nothing by the time the
    // properties are set.
    Pixmap freed;
};

TEST(X11RootLifecycle, StalePropertiesOfOtherSettersHarmNoOne) {
    struct Case {
        const char* what;
        std::function<void(const Observer&, const Leftovers&)> set;
    } cases[] = {
        {"both name a freed pixmap",
         [](const Observer& o, const Leftovers& l) {
             o.SetProperty("_XROOTPMAP_ID", XA_PIXMAP, l.freed);
             o.SetProperty("ESETROOT_PMAP_ID", XA_PIXMAP, l.freed);
         }},
        {"the two disagree",
         [](const Observer& o, const Leftovers& l) {
             o.SetProperty("_XROOTPMAP_ID", XA_PIXMAP, l.mine);
             o.SetProperty("ESETROOT_PMAP_ID", XA_PIXMAP, l.other);
         }},
        {"both name a window",
         [](const Observer& o, const Leftovers& l) {
             o.SetProperty("_XROOTPMAP_ID", XA_PIXMAP, l.window);
             o.SetProperty("ESETROOT_PMAP_ID", XA_PIXMAP, l.window);
         }},
        {"only one is set",
         [](const Observer& o, const Leftovers& l) { o.SetProperty("_XROOTPMAP_ID", XA_PIXMAP, l.mine); }},
        {"they are not of type PIXMAP",
         [](const Observer& o, const Leftovers& l) {
             o.SetProperty("_XROOTPMAP_ID", XA_CARDINAL, l.mine);
             o.SetProperty("ESETROOT_PMAP_ID", XA_CARDINAL, l.mine);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Xvfb server(SmallScreen);
        ASSERT_TRUE(server.started());
        Leftovers left{};
        Observer live(server);
        {
            Observer gone(server);
            left.freed = XCreatePixmap(gone.display(), gone.root(), 8, 8, 24);
            XSync(gone.display(), False);
        }
        left.mine = XCreatePixmap(live.display(), live.root(), 8, 8, 24);
        left.other = XCreatePixmap(live.display(), live.root(), 8, 8, 24);
        left.window = XCreateSimpleWindow(live.display(), live.root(), 0, 0, 8, 8, 0, 0, 0);
        c.set(live, left);

        DesktopSession desktop(server);
        Observer observer(server);
        ASSERT_TRUE(ShowPictureOnX11Root(Solid(0xABCDEF)));
        for (Drawable kept : {left.mine, left.other, left.window})
            EXPECT_TRUE(observer.Exists(kept));
        EXPECT_EQ(observer.PropertyPixmap("ESETROOT_PMAP_ID"), observer.PropertyPixmap("_XROOTPMAP_ID"));
        EXPECT_EQ(observer.Pixels(observer.PropertyPixmap("_XROOTPMAP_ID"), 64, 48), SolidPixels(0xABCDEF));
    }
}

// Gathers what the process writes to its standard error meanwhile.
class ErrorOutput {
public:
    ErrorOutput() : file_(std::tmpfile()), saved_(dup(2)) {
        // Text still buffered from before belongs to the real standard error, so it is flushed
        // before descriptor 2 is pointed at the file.
        fflush(stderr);
        dup2(fileno(file_), 2);
    }
    ~ErrorOutput() {
        Restore();
        std::fclose(file_);
    }
    std::string Text() {
        // Ends the gathering first, which also flushes the last of it into the file. Later output
        // goes to the real standard error; a second call returns the same text.
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text += char(c);
        return text;
    }

private:
    // Runs from both Text and the destructor; the -1 left in saved_ makes the second run do
    // nothing.
    void Restore() {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

// Changes until one fails, while another thread kills the server after the
// first few; generous bounds, since a loaded machine is slow.
void KillDuringChanges(Xvfb& server) {
    std::atomic<int> changes{0};
    std::atomic<bool> killed{false}, givenUp{false};
    std::thread killer([&] {
        // Waits for three successful changes, or for the loop below to give up; without givenUp, a
        // run that never reached three would hang at the join.
        while (changes < 3 && !givenUp)
            std::this_thread::yield();
        server.Kill();
        killed = true;
    });
    // A change the kill cut short may fail before `killed` is set; the
    // first failure that began after it ends the run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (bool done = false; !done && std::chrono::steady_clock::now() < deadline;) {
        // Read before the change starts. If the kill lands midway, this is still false and the
        // failure does not end the loop; the next change that starts with it true and fails does.
        bool afterKill = killed;
        if (ShowPictureOnX11Root(Solid(0x202020)))
            ++changes;
        else
            done = afterKill;
    }
    givenUp = true;
    killer.join();
    EXPECT_GE(changes, 3);
}

void KillBetweenChanges(Xvfb& server) {
    server.Kill();
    EXPECT_FALSE(ShowPictureOnX11Root(Solid(0x202020)));
}

TEST(X11RootLifecycle, AKilledServerCostsTheChangeAndTheNextServerWorks) {
    for (auto loseServer : {KillBetweenChanges, KillDuringChanges}) {
        std::unique_ptr<Xvfb> server = StartOnOwnDisplay(SmallScreen);
        ASSERT_NE(server, nullptr);
        int number = server->number();
        server->Select();
        ErrorOutput errors;
        ASSERT_TRUE(kX11RootDesktop.answers());
        ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x101010)));
        loseServer(*server);
        EXPECT_FALSE(ShowPictureOnX11Root(Solid(0x303030)));
        EXPECT_FALSE(kX11RootDesktop.answers());

        Xvfb again(SmallScreen, number);
        ASSERT_TRUE(again.started());
        ASSERT_TRUE(kX11RootDesktop.answers());
        EXPECT_TRUE(ShowPictureOnX11Root(Solid(0x404040)));
        EXPECT_EQ(errors.Text(), "");
        Observer observer(again);
        EXPECT_EQ(observer.Pixels(observer.PropertyPixmap("_XROOTPMAP_ID"), 64, 48), SolidPixels(0x404040));
    }
}

TEST(X11RootLifecycle, AServerLostJustAfterConnectingCostsTheChange) {
    Xvfb server(SmallScreen);
    ASSERT_TRUE(server.started());
    SetupThenHangUp vanishing(server);
    ASSERT_TRUE(vanishing.listening());
    setenv("DISPLAY", vanishing.name().c_str(), 1);
    ErrorOutput errors;
    for (int attempt = 0; attempt < 3; ++attempt) {
        kX11RootDesktop.answers();  // the setup went through; what follows does not
        EXPECT_FALSE(ShowPictureOnX11Root(Solid(0x707070)));
    }
    EXPECT_EQ(errors.Text(), "");
    DesktopSession desktop(server);
    ASSERT_TRUE(desktop.opened);
    EXPECT_TRUE(ShowPictureOnX11Root(Solid(0x707070)));
}

TEST(X11RootLifecycle, AServerWithNoRoomForUsCostsTheChange) {
    Xvfb server({"-maxclients", "64", "-screen", "0", "64x48x24"});
    ASSERT_TRUE(server.started());
    server.Select();
    std::vector<std::unique_ptr<Observer>> crowd;
    {
        ErrorOutput refusal;  // the refused observer's, not ours
        while (crowd.size() < 100) {
            auto observer = std::make_unique<Observer>(server);
            if (observer->display() == nullptr)
                break;
            crowd.push_back(std::move(observer));
        }
    }
    ASSERT_LT(crowd.size(), 100u);
    ErrorOutput errors;
    EXPECT_FALSE(kX11RootDesktop.answers());
    EXPECT_FALSE(ShowPictureOnX11Root(Solid(0x505050)));
    EXPECT_EQ(errors.Text(), "");
    crowd.pop_back();
    EXPECT_TRUE(kX11RootDesktop.answers());
    EXPECT_TRUE(ShowPictureOnX11Root(Solid(0x606060)));
    EXPECT_EQ(crowd.front()->Pixels(crowd.front()->PropertyPixmap("_XROOTPMAP_ID"), 64, 48), SolidPixels(0x606060));
}

// A hung server takes connections and requests and answers none: waiting
// on it is held to a deadline of 3 s of silence, met once, whether by the
// kept connection or by a new one's setup; the changes after it wait no
// more until the server answers again.
TEST(X11RootLifecycle, AStoppedServerCostsAChangeItsDeadlineAndNoMore) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "on the kept connection" : "on a new connection");
        // Away from the numbers servers pick for themselves: in a full
        // parallel run, the display of a stopped server from there was seen
        // answered by another server.
        std::unique_ptr<Xvfb> started = StartOnOwnDisplay(SmallScreen);
        ASSERT_NE(started, nullptr);
        Xvfb& server = *started;
        Observer observer(server);
        server.Select();
        if (kept) {
            ASSERT_TRUE(kX11RootDesktop.answers());
            ASSERT_TRUE(ShowPictureOnX11Root(Solid(0x303030)));
        }

        ASSERT_TRUE(server.Stop());
        auto start = Clock::now();
        EXPECT_FALSE(kept ? ShowPictureOnX11Root(Solid(0x404040)) : kX11RootDesktop.answers());
        EXPECT_LT(Clock::now() - start, 8s);
        for (int change = 0; change < 2; ++change) {
            start = Clock::now();
            EXPECT_FALSE(kX11RootDesktop.answers());
            EXPECT_LT(Clock::now() - start, 1s) << "change " << change;
        }

        server.Continue();
        bool answered = false;
        for (auto deadline = Clock::now() + 20s; !answered && Clock::now() < deadline;) {
            answered = kX11RootDesktop.answers();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(answered);
        EXPECT_TRUE(ShowPictureOnX11Root(Solid(0x505050)));
        EXPECT_EQ(observer.Pixels(observer.root(), 64, 48), SolidPixels(0x505050));
    }
}

// The screen is asked on the kept connection, under the same deadline: a
// server that stops answering holds no desktop's question for good.
TEST(X11RootLifecycle, AStoppedServerHoldsNoQuestionAboutItsScreen) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    std::unique_ptr<Xvfb> started = StartOnOwnDisplay(SmallScreen);
    ASSERT_NE(started, nullptr);
    Xvfb& server = *started;
    DesktopSession desktop(server);
    ASSERT_TRUE(desktop.opened);
    X11Workspaces found;
    ASSERT_TRUE(X11MonitorsAndWorkspaces(&found));
    ASSERT_TRUE(server.Stop());
    auto start = Clock::now();
    EXPECT_FALSE(X11MonitorsAndWorkspaces(&found));
    EXPECT_LT(Clock::now() - start, 8s);
    server.Continue();
}

// A change asks whether the server answers and draws through the one
// connection, which it keeps for the next.
TEST(X11RootLifecycle, ChangesMakeOneConnectionAndKeepIt) {
    Xvfb server(SmallScreen);
    ASSERT_TRUE(server.started());
    server.Select();
    Observer observer(server);
    int alone = MeasureServer(observer.display()).clients;
    for (std::uint32_t colour : {0x123456u, 0x654321u}) {
        ASSERT_TRUE(kX11RootDesktop.answers());
        ASSERT_TRUE(ShowPictureOnX11Root(Solid(colour)));
        EXPECT_EQ(MeasureServer(observer.display()).clients, alone + 1);
    }
}

}  // namespace

// The real program on an X server that stops answering (stopped with
// SIGSTOP, as a hung one): no change holds it, and it ends when told.

#include "pictures.h"
#include "root_watcher.h"
#include "temporary_folder.h"
#include "terminal.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The server's deadline is 3 s of silence; the rest is slack for a loaded
// machine, far below forever.
constexpr auto kEndsWithin = 10s;

struct Ending {
    const char* name;
    const char* keys;  // typed, or else
    int signal;        // sent
};

std::ostream& operator<<(std::ostream& out, const Ending& ending) {
    return out << ending.name;
}

class OnAHungServer : public testing::TestWithParam<Ending> {};

// Stopped while the program rotates every second: a change is waiting on
// the server when the ending comes, and the exit frees what it can.
TEST_P(OnAHungServer, TheProgramEndsWhenTold) {
    // Away from the numbers servers pick for themselves: in a full parallel
    // run, the display of a stopped server from there was seen answered by
    // another server.
    std::unique_ptr<Xvfb> started = StartOnOwnDisplay({"-screen", "0", "160x120x24"});
    ASSERT_NE(started, nullptr);
    Xvfb& server = *started;
    TemporaryFolder drive;
    WriteSoakPictures(drive.path() + "/OS2/BITMAP");
    RootWatcher watcher(server);
    ASSERT_TRUE(watcher.connected());
    ProgramInTerminal program({"1"}, {"PATH=/usr/bin:/bin", "HOME=" + drive.path(), "TERM=xterm",
                                      "DISPLAY=" + server.name(), "OS2_DRIVE_C=" + drive.path()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForKeyboard());
    ASSERT_TRUE(watcher.WaitForChanges(2, 20s, [&] { program.Drain(0); }));

    ASSERT_TRUE(server.Stop());
    program.Drain(1500);  // the next change meets the stopped server
    auto told = Clock::now();
    if (GetParam().keys != nullptr)
        program.Type(GetParam().keys);
    else
        program.Signal(GetParam().signal);
    int status = program.WaitForEnd(kEndsWithin);
    auto took = Clock::now() - told;
    EXPECT_NE(status, -1) << "still running " << kEndsWithin.count() << " s after it was told to end";
    EXPECT_LT(took, kEndsWithin);
    server.Continue();
}

INSTANTIATE_TEST_SUITE_P(Endings, OnAHungServer,
                         testing::Values(Ending{"Q", "q", 0}, Ending{"SIGTERM", nullptr, SIGTERM}),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

}  // namespace

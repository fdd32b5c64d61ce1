// Every way the real program can end, in a real terminal, while a desktop
// command that never finishes straggles behind the change that started it:
// the terminal is left as it was found, no process of the program's is left
// running, and the exit status is the documented one.
#include "temporary_folder.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine, and for the program to give up waiting
// on the command (a few seconds) first.
constexpr auto kDeadline = 60s;

struct Ending {
    const char* name;
    const char* argument;
    const char* typed;  // what the user types to end it
    int sent;           // or the signal sent to it
    int exitStatus;     // the status it exits with, or -1
    int endingSignal;   // or the signal that ends it
};

const Ending kEndings[] = {
    {"Q", "3600", "Q", 0, 0, 0},
    {"usage text", "0", "", 0, 2, 0},
    {"Ctrl+C", "3600", "\x03", 0, -1, SIGINT},
    {"SIGINT", "3600", "", SIGINT, -1, SIGINT},
    {"SIGTERM", "3600", "", SIGTERM, -1, SIGTERM},
    {"SIGHUP", "3600", "", SIGHUP, -1, SIGHUP},
    {"SIGSEGV", "3600", "", SIGSEGV, -1, SIGSEGV},
    {"SIGABRT", "3600", "", SIGABRT, -1, SIGABRT},
};

// A desktop command that notes its process and then never finishes.
const char kHangingCommand[] = "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 600\n";

struct EndingRun {
    explicit EndingRun(const Ending& ending) : ending(ending) {
        WriteFile(folder.path() + "/OS2/BITMAP/A.BMP", "BM");
        WriteFile(folder.path() + "/OS2/BITMAP/B.BMP", "BM");
        WriteFile(command(), kHangingCommand, 0755);
        // Under AddressSanitizer a crash signal would be its report's to
        // handle; the program's own handling is what is tried here.
        program = std::make_unique<ProgramInTerminal>(
            std::vector<std::string>{ending.argument},
            std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + folder.path(), "TERM=xterm",
                                     "OS2_DRIVE_C=" + folder.path(), "OS2_DESKTOP_COMMAND=" + command(),
                                     "ASAN_OPTIONS=handle_segv=0"});
    }
    std::string command() const { return folder.path() + "/hang"; }
    bool loops() const { return std::string(ending.argument) != "0"; }

    const Ending& ending;
    TemporaryFolder folder;
    std::unique_ptr<ProgramInTerminal> program;
    pid_t straggler = 0;
};

pid_t AwaitStraggler(const EndingRun& run) {
    auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        std::string pid = ReadFile(run.command() + ".pid");
        if (!pid.empty() && pid.back() == '\n')
            return pid_t(std::stoi(pid));
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// Ended and reaped: left to this process, which takes in the program's
// orphans, or gone already.
bool Gone(pid_t pid) {
    int status = 0;
    pid_t reaped = waitpid(pid, &status, WNOHANG);
    return reaped == pid || (reaped < 0 && errno == ECHILD && kill(pid, 0) != 0);
}

void End(EndingRun& run) {
    run.program->Type(run.ending.typed);
    if (run.ending.sent != 0)
        kill(run.program->pid(), run.ending.sent);
}

void CheckEnd(EndingRun& run) {
    SCOPED_TRACE(run.ending.name);
    int status = run.program->WaitForEnd(kDeadline);
    ASSERT_NE(status, -1) << "the program did not end";
    bool asDocumented = run.ending.exitStatus >= 0
                            ? WIFEXITED(status) && WEXITSTATUS(status) == run.ending.exitStatus
                            : WIFSIGNALED(status) && WTERMSIG(status) == run.ending.endingSignal;
    EXPECT_TRUE(asDocumented) << "wait status " << status;
    EXPECT_TRUE(SameSettings(run.program->Settings(), run.program->SettingsBefore()));
}

// Once the programs have ended, their stragglers go too.
void CheckNothingLeft(std::vector<std::unique_ptr<EndingRun>>& runs) {
    auto end = Clock::now() + kDeadline / 4;
    for (auto& run : runs) {
        while (run->straggler != 0 && !Gone(run->straggler) && Clock::now() < end)
            std::this_thread::sleep_for(10ms);
        if (run->straggler == 0 || Gone(run->straggler))
            continue;
        ADD_FAILURE() << run->ending.name << ": the desktop command " << run->straggler << " was left running";
        kill(run->straggler, SIGKILL);
        waitpid(run->straggler, nullptr, 0);
    }
}

// All endings run side by side, so the wait on the hanging command is paid once.
TEST(EveryEnding, RestoresTheTerminalLeavesNoProcessAndGivesItsStatus) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::vector<std::unique_ptr<EndingRun>> runs;
    for (const Ending& ending : kEndings) {
        runs.push_back(std::make_unique<EndingRun>(ending));
        ASSERT_TRUE(runs.back()->program->started());
    }
    for (auto& run : runs) {
        if (!run->loops())
            continue;
        ASSERT_TRUE(run->program->WaitForKeyboard(kDeadline)) << run->ending.name;
        run->program->Type(" ");
    }
    for (auto& run : runs) {
        if (!run->loops())
            continue;
        run->straggler = AwaitStraggler(*run);
        ASSERT_NE(run->straggler, 0) << run->ending.name << ": the desktop command never started";
        // Read only once the program has stopped waiting on the command.
        run->program->Type("r");
    }
    for (auto& run : runs) {
        if (run->loops()) {
            ASSERT_TRUE(run->program->WaitForText("\nRereading files", kDeadline)) << run->ending.name;
        }
        End(*run);
    }
    for (auto& run : runs)
        CheckEnd(*run);
    CheckNothingLeft(runs);
}

}  // namespace

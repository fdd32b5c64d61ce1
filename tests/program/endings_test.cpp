// Every way the real program can end, in a real terminal, while a desktop
// command that never finishes, and a child it started, are still within the
// change's wait: keys are answered meanwhile, the terminal is left as it was
// found, no process the program started is left running, and the exit
// status is the documented one. As a service, with no terminal, its stop
// (SIGTERM) ends them too.
#include "temporary_folder.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <sstream>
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

// A desktop command that starts a child, notes both processes and then
// never finishes.
const char kHangingCommand[] = "#!/bin/sh\nsleep 600 &\necho $$ $! > \"$0.new\"\nmv \"$0.new\" \"$0.pid\"\nwait\n";

using Started = std::vector<pid_t>;

Started AwaitStarted(const std::string& command) {
    auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        std::istringstream pids(ReadFile(command + ".pid"));
        Started started;
        for (pid_t pid; pids >> pid;)
            started.push_back(pid);
        if (started.size() == 2)
            return started;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

bool Running(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Ended and reaped: left to this process, which takes in the program's
// orphans, or gone already.
bool Gone(pid_t pid) {
    int status = 0;
    pid_t reaped = waitpid(pid, &status, WNOHANG);
    return reaped == pid || (reaped < 0 && errno == ECHILD && kill(pid, 0) != 0);
}

// Once the program has ended, what it started goes too; a failure names
// `what`.
void CheckGone(const Started& started, const std::string& what) {
    auto end = Clock::now() + kDeadline / 4;
    for (pid_t pid : started) {
        while (!Gone(pid) && Clock::now() < end)
            std::this_thread::sleep_for(10ms);
        if (Gone(pid))
            continue;
        ADD_FAILURE() << what << ": " << pid << " of the desktop command was left running";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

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
    Started started;
};

void End(EndingRun& run) {
    run.program->Type(run.ending.typed);
    if (run.ending.sent != 0)
        kill(run.program->pid(), run.ending.sent);
}

void CheckEnd(EndingRun& run) {
    SCOPED_TRACE(run.ending.name);
    int status = run.program->WaitForEnd(kDeadline);
    ASSERT_NE(status, -1) << "the program did not end";
    bool asDocumented = run.ending.exitStatus >= 0 ? WIFEXITED(status) && WEXITSTATUS(status) == run.ending.exitStatus
                                                   : WIFSIGNALED(status) && WTERMSIG(status) == run.ending.endingSignal;
    EXPECT_TRUE(asDocumented) << "wait status " << status;
    EXPECT_TRUE(SameSettings(run.program->Settings(), run.program->SettingsBefore()));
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
        run->started = AwaitStarted(run->command());
        ASSERT_FALSE(run->started.empty()) << run->ending.name << ": the desktop command never started";
        run->program->Type("r");
    }
    for (auto& run : runs) {
        if (run->loops()) {
            ASSERT_TRUE(run->program->WaitForText("\nRereading files", kDeadline)) << run->ending.name;
            // The key was answered while the change still waited on the command.
            EXPECT_TRUE(Running(run->started[0])) << run->ending.name;
        }
        End(*run);
    }
    for (auto& run : runs)
        CheckEnd(*run);
    for (auto& run : runs)
        CheckGone(run->started, run->ending.name);
}

// As systemd runs the unit: a session of its own with no terminal, its
// output thrown away. `systemctl --user stop` sends SIGTERM, and the unit's
// KillMode=process sends it to the program alone.
TEST(EveryEnding, AServiceStoppedWithSigtermLeavesNoProcess) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TemporaryFolder folder;
    WriteFile(folder.path() + "/OS2/BITMAP/A.BMP", "BM");
    WriteFile(folder.path() + "/OS2/BITMAP/B.BMP", "BM");
    std::string command = folder.path() + "/hang";
    WriteFile(command, kHangingCommand, 0755);
    std::string path = "PATH=/usr/bin:/bin", home = "HOME=" + folder.path(), drive = "OS2_DRIVE_C=" + folder.path(),
                desktop = "OS2_DESKTOP_COMMAND=" + command;
    char* const environment[] = {path.data(), home.data(), drive.data(), desktop.data(), nullptr};
    pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            dup2(null, fd);
        execle(KELVANE_BINARY, "kelvane", "1", static_cast<char*>(nullptr), environment);
        _exit(127);
    }
    Started started = AwaitStarted(command);
    ASSERT_FALSE(started.empty()) << "the desktop command never started";
    ASSERT_TRUE(Running(started[0]));
    kill(program, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    CheckGone(started, "SIGTERM");
}

}  // namespace

/*
 * Drives a job through its command pipe and its terminal, and compares what the console calls
 * answer with the settings seen from the master side. A test usually begins with a peek, because
 * the terminal is in program mode once that is answered. The cases then cover key decoding, the
 * keyboard mask, each way of ending, stopping, and running in the background. The last test uses
 * no TerminalJob: it forks a child into a session without a terminal and collects the results
 * through a pipe.
 */
#include "terminal_job.h"

#include "console.h"
#include "os2api.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using Start = TerminalJob::Start;

// No echo, no waiting for Enter, Enter as 13, Ctrl+C still a signal.
bool ProgramMode(const termios& settings) {
    return (settings.c_lflag & (ECHO | ICANON)) == 0 && (settings.c_iflag & ICRNL) == 0 &&
           (settings.c_lflag & ISIG) != 0;
}

TEST(ConsoleTerminal, RunsWithoutEchoOrWaitingForEnter) {
    TerminalJob job(Start::Foreground);
    EXPECT_EQ(job.Ask("peek"), "none");
    termios settings = job.Settings();
    EXPECT_TRUE(ProgramMode(settings));
    // Only input handling may change: output and line control stay as they were.
    EXPECT_EQ(settings.c_oflag, job.initial().c_oflag);
    EXPECT_EQ(settings.c_cflag, job.initial().c_cflag);
    EXPECT_EQ(job.Ask("getstatus"), "mask " + std::to_string(KEYBOARD_ECHO_OFF | KEYBOARD_ASCII_MODE));
}

TEST(ConsoleTerminal, ReportsOnlyWholeKeysAndPeekLeavesThem) {
    TerminalJob job(Start::Foreground);
    ASSERT_EQ(job.Ask("peek"), "none");  // the terminal is the program's from here on
    job.Type("\x1b[2");                  // cut off: not a key, now or later
    EXPECT_EQ(job.Ask("peek"), "none");
    job.Type("\r");
    EXPECT_EQ(job.Ask("await"), "key 13 28");
    EXPECT_EQ(job.Ask("peek"), "key 13 28");
    EXPECT_EQ(job.Ask("charin"), "key 13 28");
    EXPECT_EQ(job.Ask("peek"), "none");

    // Three keys in one burst: an escape sequence, the two UTF-8 bytes of one character, and a
    // plain q. They must come out as three keys, in order.
    job.Type("\x1b[6~\xc3\xa9q");
    for (const char* key : {"key 224 81", "key 255 0", "key 113 16"}) {
        // Await only peeks and nowait removes, so both must report the same key before the next
        // one shows.
        EXPECT_EQ(job.Ask("await"), key);
        EXPECT_EQ(job.Ask("nowait"), key);
    }
    EXPECT_EQ(job.Ask("nowait"), "none");

    // Nothing typed came back as echo: the first thing on the screen is the
    // cursor move asked for now.
    EXPECT_EQ(job.Ask("cursor 0 0"), "rc 0");
    EXPECT_EQ(job.AwaitScreen("H"), "\x1b[1;1H");
}

TEST(ConsoleTerminal, KeyReadWaitsForAWholeKey) {
    TerminalJob job(Start::Foreground);
    ASSERT_EQ(job.Ask("peek"), "none");
    // Sent without waiting for the answer, which cannot come before the key typed next.
    job.Send("charin");
    job.Type("\x1b[A");
    EXPECT_EQ(job.Answer(), "key 224 72");
    job.Send("charin");
    // A lone Esc also starts every escape sequence, so the read can only report it once nothing
    // more arrives.
    job.Type("\x1b");  // nothing follows: Esc itself
    EXPECT_EQ(job.Answer(), "key 27 1");
}

// Mask 6 is echo off (2) with binary mode (4); mask 10 is echo off with ASCII mode (8). Binary
// mode clears ISIG, so the terminal passes 0x03 on as a byte instead of sending SIGINT.
TEST(ConsoleTerminal, BinaryModePassesCtrlCAsAKey) {
    TerminalJob job(Start::Foreground);
    EXPECT_EQ(job.Ask("setstatus 6"), "rc 0");
    EXPECT_EQ(job.Ask("getstatus"), "mask 6");
    EXPECT_EQ(job.Settings().c_lflag & ISIG, 0u);
    job.Type("\x03");
    EXPECT_EQ(job.Ask("await"), "key 3 46");
    EXPECT_EQ(job.Ask("charin"), "key 3 46");

    EXPECT_EQ(job.Ask("setstatus 10"), "rc 0");
    EXPECT_EQ(job.Ask("getstatus"), "mask 10");
    EXPECT_TRUE(ProgramMode(job.Settings()));
    // 3 asks for echo both on and off, 12 for both binary and ASCII mode. Each is refused, and the
    // mask set before stays in force.
    EXPECT_EQ(job.Ask("setstatus 3"), "rc " + std::to_string(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(job.Ask("setstatus 12"), "rc " + std::to_string(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(job.Ask("getstatus"), "mask 10");
}

// Each ending gets a job of its own, since it uses the job up. The settings are read after
// AwaitEnd, when the job can no longer change them; the leader still holds the terminal open.
TEST(ConsoleTerminal, SettingsComeBackHoweverTheProgramEnds) {
    struct Ending {
        const char* what;
        void (*end)(TerminalJob&);
        int status;
    };
    // The statuses follow AwaitEnd: 7 is the job's own exit code, while Ctrl+C gives 128 + 2 =
    // 130.
    const Ending endings[] = {
        {"DosExit", [](TerminalJob& job) { job.Send("dosexit 7"); }, 7},
        {"Ctrl+C", [](TerminalJob& job) { job.Type("\x03"); }, 128 + SIGINT},
        {"SIGTERM", [](TerminalJob& job) { kill(job.pid(), SIGTERM); }, 128 + SIGTERM},
        {"SIGHUP", [](TerminalJob& job) { kill(job.pid(), SIGHUP); }, 128 + SIGHUP},
        {"SIGQUIT", [](TerminalJob& job) { kill(job.pid(), SIGQUIT); }, 128 + SIGQUIT},
        {"crash", [](TerminalJob& job) { job.Send("abort"); }, 128 + SIGABRT},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        TerminalJob job(Start::Foreground);
        ASSERT_EQ(job.Ask("peek"), "none");
        ASSERT_TRUE(ProgramMode(job.Settings()));
        ending.end(job);
        EXPECT_EQ(job.AwaitEnd(), ending.status);
        EXPECT_TRUE(SameSettings(job.Settings(), job.initial()));
    }
}

TEST(ConsoleTerminal, CtrlZGivesTheSettingsBackUntilTheProgramContinues) {
    TerminalJob job(Start::Foreground);
    ASSERT_EQ(job.Ask("peek"), "none");
    job.Type("\x1a");
    // The stop comes some time after the byte is typed, so the settings mean nothing before it is
    // seen.
    ASSERT_TRUE(job.AwaitStopped());
    EXPECT_TRUE(SameSettings(job.Settings(), job.initial()));

    kill(job.pid(), SIGCONT);
    // The job takes the terminal back in its own time after SIGCONT, hence a wait instead of a
    // single look.
    EXPECT_TRUE(job.AwaitSettings(ProgramMode));
    job.Type("k");
    EXPECT_EQ(job.Ask("await"), "key 107 37");
}

// With TOSTOP a background job that writes to its terminal is stopped,
// unless it ignores SIGTTOU.
void StopBackgroundOutput(termios& settings) {
    settings.c_lflag |= TOSTOP;
}

// The job ignores no SIGTTOU and TOSTOP is set, so a plain write or a settings change from the
// background would stop it. A stopped job could not answer, and the next Ask would fail.
TEST(ConsoleTerminal, InTheBackgroundNeitherStopsNorTakesTheTerminal) {
    TerminalJob job(Start::Background, StopBackgroundOutput);
    job.Type("x");
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(job.Ask("peek"), "none");
    // Both masks are accepted in the background, but the terminal's settings must not move.
    EXPECT_EQ(job.Ask("setstatus 6"), "rc 0");
    EXPECT_EQ(job.Ask("setstatus 10"), "rc 0");
    EXPECT_EQ(job.Ask("cells 46 7 3 0 0"), "rc 0");
    EXPECT_TRUE(SameSettings(job.Settings(), job.initial()));

    // The key typed meanwhile is the program's once it is in front.
    job.Send("charin");
    // The read is already under way in the background, so it has to notice by itself that the job
    // is now in front.
    job.BringToForeground();
    EXPECT_EQ(job.Answer(), "key 120 45");
    EXPECT_TRUE(ProgramMode(job.Settings()));
    job.Send("dosexit 0");
    EXPECT_EQ(job.AwaitEnd(), 0);
    EXPECT_TRUE(SameSettings(job.Settings(), job.initial()));
}

std::string Code(APIRET rc) {
    return std::to_string(rc);
}

// Every console call, without a controlling terminal.
std::string ConsoleCallsWithoutTerminal() {
    KBDKEYINFO key{};
    // Filled with ones, so the 0 expected after the peek shows that the call itself cleared the
    // status.
    key.fbStatus = 0xFF;
    KBDINFO status{};
    status.cb = sizeof status;
    VIOMODEINFO mode{};
    mode.cb = sizeof mode;
    const BYTE cell[2] = {' ', 0x07};
    USHORT row = 0, column = 0;
    std::string result = "handle " + std::to_string(ConsoleHandle());
    result += " peek " + Code(KbdPeek(&key, 0));
    result += " " + std::to_string(key.fbStatus);
    // Asks to wait for a key, yet must return an error at once, as no key can come.
    result += " charin " + Code(KbdCharIn(&key, IO_WAIT, 0));
    result += " status " + Code(KbdGetStatus(&status, 0));
    result += " " + Code(KbdSetStatus(&status, 0));
    result += " mode " + Code(VioGetMode(&mode, 0));
    result += " cells " + Code(VioWrtNCell(cell, 10, 0, 0, 0));
    result += " cursor " + Code(VioSetCurPos(0, 0, 0));
    result += " " + Code(VioGetCurPos(&row, &column, 0));
    RestoreConsole();
    return result;
}

// Runs in a forked child so that the test process keeps its own session; a fresh child leads no
// process group, which setsid requires.
TEST(ConsoleWithoutTerminal, FailsAtOnceAndNoKeyEverComes) {
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    pid_t child = fork();
    if (child == 0) {
        setsid();  // a new session has no controlling terminal
        std::string result = ConsoleCallsWithoutTerminal();
        ssize_t written = write(answer[1], result.data(), result.size());
        _exit(written == ssize_t(result.size()) ? 0 : 1);
    }
    // With the parent's copy closed, the read loop ends as soon as the child is gone.
    close(answer[1]);
    std::string result;
    char bytes[256];
    ssize_t count = 0;
    pollfd input{answer[0], POLLIN, 0};
    const int kGenerousMs = 20000;  // nothing here may wait; a hang ends the wait
    while (poll(&input, 1, kGenerousMs) > 0 && (count = read(answer[0], bytes, sizeof bytes)) > 0)
        result.append(bytes, std::size_t(count));
    close(answer[0]);
    kill(child, SIGKILL);  // in case it hangs
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Keyboard and screen calls each have their own code for a missing terminal.
    const std::string kbd = Code(ERROR_KBD_INVALID_HANDLE), vio = Code(ERROR_VIO_INVALID_HANDLE);
    EXPECT_EQ(result, "handle -1 peek " + kbd + " 0 charin " + kbd + " status " + kbd + " " + kbd + " mode " + vio +
                          " cells " + vio + " cursor " + vio + " " + vio);
}

}  // namespace

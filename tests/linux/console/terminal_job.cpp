/*
 * Builds three processes: the test forks a session leader on a new pseudo-terminal, and the leader
 * forks the job. Commands travel to the job through one pipe, and answers come back as lines
 * through another. The job writes its pid first and then its answers; the leader adds the final
 * "end" line to the same pipe once the job is gone. What the job draws or what the test types
 * passes through the terminal's master side instead, so the two streams never mix.
 */
#include "terminal_job.h"

#include "os2api.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// Generous: a loaded two-core machine may be slow to schedule the job.
constexpr auto kDeadline = std::chrono::seconds(20);

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

void Nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Goes on after a short write and retries after EINTR. Other failures end it silently; the test
// notices them by the answer that does not come.
void WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count <= 0 && errno != EINTR)
            return;
        if (count > 0)
            done += std::size_t(count);
    }
}

// ---- In the job ----------------------------------------------------------

std::string KeyAnswer(APIRET rc, const KBDKEYINFO& key) {
    if (rc != NO_ERROR)
        return "error " + std::to_string(rc);
    if ((key.fbStatus & KBDTRF_FINAL_CHAR_IN) == 0)
        return "none";
    return "key " + std::to_string(key.chChar) + " " + std::to_string(key.chScan);
}

// Only peeks, so the key found stays in the queue and a later charin or nowait still gets it.
std::string AwaitKey() {
    auto deadline = Clock::now() + kDeadline;
    KBDKEYINFO key{};
    while (Clock::now() < deadline) {
        APIRET rc = KbdPeek(&key, 0);
        if (rc != NO_ERROR || (key.fbStatus & KBDTRF_FINAL_CHAR_IN))
            return KeyAnswer(rc, key);
        Nap();
    }
    return "timeout";
}

std::string ModeAnswer(unsigned cb) {
    VIOMODEINFO mode;
    std::memset(&mode, 0xEE, sizeof mode);
    mode.cb = USHORT(cb);
    APIRET rc = VioGetMode(&mode, 0);
    char text[128];
    std::snprintf(text, sizeof text, "rc %u cb %u col %u row %u type %u color %u", unsigned(rc), unsigned(mode.cb),
                  unsigned(mode.col), unsigned(mode.row), unsigned(mode.fbType), unsigned(mode.color));
    return text;
}

// Numbers left out of the line stay 0, and the width 31 leaves room for the terminating null in
// word.
std::string Run(const char* line) {
    char word[32] = "";
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0;
    std::sscanf(line, "%31s %u %u %u %u %u", word, &a, &b, &c, &d, &e);
    const std::string command = word;
    KBDKEYINFO key{};
    // KeyAnswer takes the key by reference, so it sees what the call stored, whichever argument is
    // evaluated first.
    if (command == "peek")
        return KeyAnswer(KbdPeek(&key, 0), key);
    if (command == "nowait")
        return KeyAnswer(KbdCharIn(&key, IO_NOWAIT, 0), key);
    if (command == "charin")
        return KeyAnswer(KbdCharIn(&key, IO_WAIT, 0), key);
    if (command == "await")
        return AwaitKey();
    if (command == "getstatus") {
        KBDINFO status{};
        status.cb = sizeof status;
        APIRET rc = KbdGetStatus(&status, 0);
        return rc == NO_ERROR ? "mask " + std::to_string(status.fsMask) : "error " + std::to_string(rc);
    }
    if (command == "setstatus") {
        KBDINFO status{};
        status.cb = sizeof status;
        status.fsMask = USHORT(a);
        return "rc " + std::to_string(KbdSetStatus(&status, 0));
    }
    if (command == "mode")
        return ModeAnswer(a);
    if (command == "cells") {
        const BYTE cell[2] = {BYTE(a), BYTE(b)};
        return "rc " + std::to_string(VioWrtNCell(cell, c, USHORT(d), USHORT(e), 0));
    }
    if (command == "cursor")
        return "rc " + std::to_string(VioSetCurPos(USHORT(a), USHORT(b), 0));
    if (command == "readback") {
        USHORT row = 0, column = 0, bytes = 2;
        CHAR cell[2];
        APIRET position = VioGetCurPos(&row, &column, 0);
        APIRET read = VioReadCellStr(cell, &bytes, 0, 0, 0);
        return "rc " + std::to_string(position) + " " + std::to_string(read);
    }
    // Writes no answer: the next line the test reads is the leader's "end".
    if (command == "dosexit")
        DosExit(EXIT_PROCESS, a);
    if (command == "abort")
        std::abort();
    return "unknown command";
}

// Ends with status 0 when the test closes its end of the command pipe and fgets meets the end of
// input.
[[noreturn]] void RunJob(int commands, int answers) {
    rlimit noCore{0, 0};  // the crash cases end it by SIGABRT and SIGQUIT
    setrlimit(RLIMIT_CORE, &noCore);
    WriteWhole(answers, "pid " + std::to_string(getpid()) + "\n");
    FILE* input = fdopen(commands, "r");
    char line[256];
    while (std::fgets(line, sizeof line, input) != nullptr)
        WriteWhole(answers, Run(line) + "\n");
    _exit(0);
}

// ---- The session leader ----------------------------------------------------

volatile pid_t jobInFront = -1;

// Runs in the leader on SIGUSR1: the terminal's foreground group can only be set from within its
// own session.
void HandTerminalToJob(int) {
    tcsetpgrp(STDIN_FILENO, jobInFront);
}

[[noreturn]] void StartJob(TerminalJob::Start start, int commands, int answers, int errors) {
    pid_t job = fork();
    if (job == 0) {
        // Job and leader both set the group, so it exists whichever of them runs first after the
        // fork.
        setpgid(0, 0);
        if (start == TerminalJob::Start::Foreground)
            tcsetpgrp(STDIN_FILENO, getpgrp());
        // Comes after tcsetpgrp, which would stop a background caller if SIGTTOU were not ignored.
        // From here on the job has the default action, so a test can see whether its console calls
        // get it stopped.
        signal(SIGTTOU, SIG_DFL);
        // Standard input is the terminal until here, and tcsetpgrp above needs it.
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        RunJob(commands, answers);
    }
    setpgid(job, job);
    // Set before the handler is installed, so the handler finds a real process group.
    jobInFront = job;
    signal(SIGUSR1, HandTerminalToJob);
    int status = 0;
    // Without WUNTRACED a job stopped by Ctrl+Z does not count as ended.
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 7 gives 7; an end by SIGTERM, signal 15, gives 128 + 15 = 143.
    int end = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    WriteWhole(answers, "end " + std::to_string(end) + "\n");
    for (;;)
        pause();  // keeps the terminal open for the test to look at
}

}  // namespace

// Returns once the job's pid line has arrived; by then the job has its process group and, if asked
// for, the foreground.
TerminalJob::TerminalJob(Start start, void (*adjust)(termios&)) {
    int slave = -1;
    winsize size{kRows, kColumns, 0, 0};
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return;
    }
    termios settings;
    tcgetattr(slave, &settings);
    if (adjust != nullptr)
        adjust(settings);
    tcsetattr(slave, TCSANOW, &settings);
    // Read back after the adjustment, so later comparisons use what the terminal really accepted.
    tcgetattr(slave, &initial_);

    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    leader_ = fork();
    if (leader_ == 0) {
        // Keeps the test's error output reachable, since login_tty replaces descriptors 0 to 2
        // with the terminal.
        int errors = dup(STDERR_FILENO);
        close(master_);
        // With this write end left open here, the job would never see the end of its commands.
        close(commands[1]);
        close(answers[0]);
        login_tty(slave);
        // Inherited by the job, which needs it to take the foreground from its new group.
        signal(SIGTTOU, SIG_IGN);
        StartJob(start, commands[0], answers[1], errors);
    }
    close(slave);
    close(commands[0]);
    // Once leader and job are both gone, a read of the answers then meets the end at once rather
    // than the deadline.
    close(answers[1]);
    commands_ = commands[1];
    answers_ = answers[0];
    fcntl(master_, F_SETFL, O_NONBLOCK);

    std::string hello = Answer();
    if (std::sscanf(hello.c_str(), "pid %d", &job_) != 1)
        ADD_FAILURE() << "the job did not start: " << hello;
}

// A job whose end was already seen has job_ at -1 and gets no signal, as its pid may belong to
// another process by now. The leader is the test's own child and is reaped here; the job is not.
TerminalJob::~TerminalJob() {
    if (job_ > 0)
        kill(job_, SIGKILL);
    if (leader_ > 0) {
        kill(leader_, SIGKILL);
        waitpid(leader_, nullptr, 0);
    }
    for (int fd : {master_, commands_, answers_}) {
        if (fd >= 0)
            close(fd);
    }
}

// One read may bring several lines. With "key 13 28" and "end 7" together, the first call returns
// the former and the rest waits in answered_ for the next call.
std::string TerminalJob::Answer() {
    auto deadline = Clock::now() + kDeadline;
    for (;;) {
        std::size_t end = answered_.find('\n');
        if (end != std::string::npos) {
            std::string line = answered_.substr(0, end);
            answered_.erase(0, end + 1);
            return line;
        }
        pollfd input{answers_, POLLIN, 0};
        char bytes[256];
        ssize_t count = 0;
        if (poll(&input, 1, RemainingMs(deadline)) <= 0 || (count = read(answers_, bytes, sizeof bytes)) <= 0) {
            ADD_FAILURE() << "no answer from the job in time";
            return "";
        }
        answered_.append(bytes, std::size_t(count));
    }
}

void TerminalJob::Send(const std::string& command) {
    WriteWhole(commands_, command + "\n");
}

std::string TerminalJob::Ask(const std::string& command) {
    Send(command);
    return Answer();
}

// Bytes written to the master arrive as if typed, so the terminal itself turns 0x03 into SIGINT
// while ISIG is set.
void TerminalJob::Type(const std::string& bytes) {
    WriteWhole(master_, bytes);
}

// Does not wait for the leader to act.
void TerminalJob::BringToForeground() {
    kill(leader_, SIGUSR1);
}

termios TerminalJob::Settings() const {
    termios settings{};
    tcgetattr(master_, &settings);  // a master reports its terminal's settings
    return settings;
}

bool TerminalJob::AwaitSettings(const std::function<bool(const termios&)>& wanted) const {
    auto deadline = Clock::now() + kDeadline;
    while (!wanted(Settings())) {
        if (Clock::now() >= deadline)
            return false;
        Nap();
    }
    return true;
}

// Takes the text through the first match out of screen_ and keeps what follows for the next call.
// On failure it returns what has come so far and leaves it in place.
std::string TerminalJob::AwaitScreen(const std::string& ending) {
    auto deadline = Clock::now() + kDeadline;
    for (;;) {
        std::size_t found = screen_.find(ending);
        if (found != std::string::npos) {
            std::string shown = screen_.substr(0, found + ending.size());
            screen_.erase(0, found + ending.size());
            return shown;
        }
        pollfd output{master_, POLLIN, 0};
        char bytes[4096];
        ssize_t count = 0;
        if (poll(&output, 1, RemainingMs(deadline)) <= 0 || (count = read(master_, bytes, sizeof bytes)) <= 0) {
            ADD_FAILURE() << "the terminal did not show " << ending.size() << " expected bytes";
            return screen_;
        }
        screen_.append(bytes, std::size_t(count));
    }
}

bool TerminalJob::AwaitStopped() const {
    auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
        // The third field of the line is the process state; T means stopped by a signal.
        std::string pid, name, state;
        stat >> pid >> name >> state;  // the job's name holds no blank
        if (state == "T")
            return true;
        Nap();
    }
    return false;
}

// Expects the "end" line next, so every earlier answer must have been read.
int TerminalJob::AwaitEnd() {
    std::string line = Answer();
    int end = -1;
    if (std::sscanf(line.c_str(), "end %d", &end) != 1)
        ADD_FAILURE() << "the job did not end: " << line;
    else
        job_ = -1;
    return end;
}

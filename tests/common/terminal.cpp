#include "terminal.h"

#include "argv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

using Clock = std::chrono::steady_clock;

namespace {

// In the child, between fork and exec: the terminal, the folder, the output,
// and last the user, who need not be able to open the output files.
void SetUpChild(int slave, const ProgramInTerminal::Where& where) {
    login_tty(slave);
    // Anything a file name could make run would show up there.
    if (!where.folder.empty() && chdir(where.folder.c_str()) != 0)
        _exit(126);
    if (!where.stdoutFile.empty()) {
        int file = open(where.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, 1);
    }
    if (!where.stderrFile.empty()) {
        int file = open(where.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, 2);
    }
    // Only what a shell would give it, so that its descriptors are its own.
    close_range(3, ~0u, 0);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (where.user)
        BecomeOrExit(*where.user);
}

}  // namespace

ProgramInTerminal::ProgramInTerminal(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment, const Where& where) {
    std::vector<std::string> words = {"kelvane"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;
    winsize size{25, 80, 0, 0};
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
        return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &before_);
    // Made before the fork: a thread of this process may hold the
    // allocator's lock at that moment, for good in the child.
    std::vector<char*> argv = ArgvOf(words), envp = ArgvOf(env);
    pid_ = fork();
    if (pid_ == 0) {
        SetUpChild(slave, where);
        execve(KELVANE_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    close(slave);
}

ProgramInTerminal::~ProgramInTerminal() {
    // Once the program is reaped its pid may belong to another process, so it must not be
    // signalled.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

void ProgramInTerminal::Type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A terminal may take only part of the bytes, so the rest is offered again from where it
        // stopped.
        ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            break;
        done += std::size_t(put);
    }
    EXPECT_EQ(done, bytes.size()) << "the terminal did not take what was typed";
}

void ProgramInTerminal::Signal(int signal) const {
    kill(pid_, signal);
}

void ProgramInTerminal::Drain(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0)
        return;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0)
        screen_.append(buffer, std::size_t(got));
}

bool ProgramInTerminal::WaitForText(const std::string& text, std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    for (;;) {
        // The terminal usually turns a newline into "\r\n"; without the returns, a search for
        // "a\nb" matches "a\r\nb".
        std::string shown;
        for (char c : screen_)
            if (c != '\r')
                shown += c;
        if (shown.find(text) != std::string::npos)
            return true;
        if (Clock::now() > end)
            return false;
        Drain(20);
    }
}

bool ProgramInTerminal::WaitForKeyboard(std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    while (SameSettings(Settings(), before_)) {
        if (Clock::now() > end)
            return false;
        Drain(10);
    }
    return true;
}

int ProgramInTerminal::WaitForEnd(std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    while (!ended_) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            ended_ = true;
            break;
        }
        if (Clock::now() > end)
            return -1;
        Drain(10);
    }
    Drain(0);
    return status_;
}

termios ProgramInTerminal::Settings() const {
    termios now{};
    // On Linux the master answers with the slave's settings, so this works although the parent has
    // closed the slave.
    tcgetattr(master_, &now);
    return now;
}

/*
 * Runs the program in a pseudo-terminal against a temporary folder that plays drive C:, with a
 * small shell script as its desktop. Both reach the program through its environment. The script
 * logs each picture it is handed, and Changes reads that log back, which is how WaitForChanges
 * follows the run. Session keeps a reference to the drive, so the drive must outlive it.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

TemporaryDrive::TemporaryDrive() {
    char pattern[] = "/tmp/kelvane-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(bitmaps());
    // The script appends its first argument and a NUL to a log beside itself, record.log. A path
    // cannot contain NUL, so even names with spaces or newlines stay whole.
    std::ofstream(root_ + "/record") << "#!/bin/sh\nprintf '%s\\0' \"$1\" >> \"$0.log\"\n";
    // The stream creates a plain file without execute permission, and the script has to be
    // runnable as a command.
    chmod((root_ + "/record").c_str(), 0755);
}

TemporaryDrive::~TemporaryDrive() {
    std::filesystem::remove_all(root_);
}

void TemporaryDrive::AddPicture(const std::string& name) const {
    // The file holds just the two signature bytes of a bitmap, not a picture that could be drawn.
    std::ofstream(bitmaps() + "/" + name) << "BM";
}

void TemporaryDrive::RemovePicture(const std::string& name) const {
    std::filesystem::remove(bitmaps() + "/" + name);
}

std::vector<std::string> TemporaryDrive::Changes() const {
    // Before the first change there is no log; the stream then fails to open and the list is
    // empty, so polling may begin at once.
    std::ifstream log(root_ + "/record.log");
    std::vector<std::string> changes;
    // Each entry ends with NUL, so "a", NUL, "b", NUL gives two entries and no empty third.
    for (std::string path; std::getline(log, path, '\0');)
        changes.push_back(path);
    return changes;
}

std::string TemporaryDrive::DesktopCommand() const {
    return root_ + "/record";
}

Session::Session(const TemporaryDrive& drive, std::vector<std::string> arguments,
                 std::vector<std::string> extraEnvironment, const std::string& stdoutFile)
    : drive_(drive) {
    // This list is the program's whole environment apart from the extra entries; nothing of the
    // test's own is inherited.
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin", "HOME=" + drive.root(), "TERM=xterm", "OS2_DRIVE_C=" + drive.root(),
        "OS2_DESKTOP_COMMAND=" + drive.DesktopCommand()};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    arguments.insert(arguments.begin(), "kelvane");

    winsize size{25, 80, 0, 0};
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
        return;
    // Must come before the fork, so that the copy shows the terminal untouched by the program.
    tcgetattr(slave, &before_);
    pid_ = fork();
    if (pid_ == 0) {
        close(master_);
        // Puts the slave on descriptors 0 to 2 of a new session; the redirect of descriptor 1 has
        // to follow it or would be overwritten.
        login_tty(slave);
        // Anything a file name could make run would show up here.
        if (chdir(drive.root().c_str()) != 0)
            _exit(126);
        if (!stdoutFile.empty()) {
            int file = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
        }
        // execve wants arrays of pointers that end in null. They point into the strings above,
        // which must not change until the call.
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        execve(KELVANE_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    // The child has its own copy; one kept here would stop the master from reporting a hangup at
    // the program's end.
    close(slave);
}

Session::~Session() {
    // A reaped pid may already belong to another process, so only a program not yet waited for is
    // killed.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

void Session::Type(const std::string& bytes) {
    // The bytes must go in one write; a short one fails the test, though ASSERT_EQ returns only
    // from this function.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

void Session::Drain(int timeoutMs) {
    pollfd ready{master_, POLLIN, 0};
    // A timeout of 0 takes what is ready without waiting.
    if (poll(&ready, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0)
        screen_.append(buffer, got);
}

bool Session::WaitForText(const std::string& text, std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    for (;;) {
        // Built anew each round from all that was shown, so a text that arrives in two reads is
        // still found.
        std::string shown;
        for (char c : screen_)
            if (c != '\r')
                shown += c;
        if (shown.find(text) != std::string::npos)
            return true;
        if (Clock::now() > end)
            return false;
        Drain(50);
    }
}

bool Session::WaitForKeyboard(std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    // A change in any compared setting ends the wait, not echo alone.
    while (SameTerminalSettings(Settings(), before_)) {
        if (Clock::now() > end)
            return false;
        Drain(10);
    }
    return true;
}

bool Session::WaitForChanges(std::size_t count, std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    while (drive_.Changes().size() < count) {
        if (Clock::now() > end)
            return false;
        // Reading the terminal while waiting keeps the program from blocking on output that nobody
        // takes.
        Drain(10);
    }
    return true;
}

// The result is the raw wait status, to be taken apart with WIFEXITED and its kin: on Linux, exit
// code 3 comes back as 768. Later calls return the same status without waiting again.
int Session::WaitForExit(std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    while (!exited_) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            break;
        }
        if (Clock::now() > end)
            return -1;
        Drain(10);
    }
    Drain(0);
    return status_;
}

void Session::Signal(int signal) {
    kill(pid_, signal);
}

termios Session::Settings() const {
    termios now{};
    // On Linux this gives the slave's settings, even after the program has ended.
    tcgetattr(master_, &now);
    return now;
}

bool SameTerminalSettings(const termios& a, const termios& b) {
    // Compared field by field, as a memcmp of the whole struct would take in padding and the
    // fields left out here, such as the speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

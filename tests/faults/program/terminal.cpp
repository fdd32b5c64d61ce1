/*
 * Runs the binary on the slave side of a pseudo-terminal while the test types and reads on the
 * master side. The constructor forks and executes; every Wait method then loops over a condition
 * and Drain, which both collects output in shown_ and keeps the program from blocking on a full
 * terminal. The settings saved before the fork are the baseline for telling when the program has
 * changed its terminal. The helpers at the end make, fill and remove temporary folders.
 */
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using Clock = std::chrono::steady_clock;

namespace {

// The pointers lead into the strings' own buffers, so `words` must outlive them unchanged. The
// null at the end is what execve needs to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProgramInTerminal::ProgramInTerminal(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment) {
    std::vector<std::string> argv = {KELVANE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environment;
    winsize size{25, 80, 0, 0};
    int slave = -1;
    // On failure pid_ stays -1, which started() reports as false.
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
        return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Read before the fork, so the program cannot have changed them yet.
    tcgetattr(slave, &before_);
    pid_ = fork();
    if (pid_ == 0) {
        // Starts a new session with the slave as its controlling terminal and as descriptors 0 to
        // 2, which is why closing begins at 3.
        login_tty(slave);
        // Only what a shell would give it, so that its descriptors are its own.
        close_range(3, ~0u, 0);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        execve(argv[0].c_str(), Pointers(argv).data(), Pointers(envp).data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    close(slave);
}

ProgramInTerminal::~ProgramInTerminal() {
    // Once WaitForEnd has reaped the child its number may belong to another process, so ended_
    // must keep the signal from being sent.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

void ProgramInTerminal::Type(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // A write may take only part of the bytes; the loop goes on from where it stopped and
        // gives up quietly on an error.
        ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return;
        done += std::size_t(put);
    }
}

void ProgramInTerminal::Drain(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0)
        return;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    // A failed read gives -1 and adds nothing. The terminal's \r\n becomes \n, so expected texts
    // are written with \n alone.
    for (ssize_t i = 0; i < got; ++i)
        if (buffer[i] != '\r')
            shown_ += buffer[i];
}

bool ProgramInTerminal::WaitForText(const std::string& text, std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    // shown_ is never cleared, so text shown before this call also counts, even with a deadline of
    // zero.
    while (shown_.find(text) == std::string::npos) {
        if (Clock::now() > end)
            return false;
        Drain(20);
    }
    return true;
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
    // This is the raw wait status: an exit code of 3 arrives as 768 and needs WEXITSTATUS. Later
    // calls return the stored value without waiting again.
    return status_;
}

termios ProgramInTerminal::Settings() const {
    termios now{};
    tcgetattr(master_, &now);
    return now;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

TemporaryFolder::TemporaryFolder() {
    // mkdtemp replaces the X's in place, so this must be a writable array. If it fails, path_
    // stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/kelvane-faults-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    if (!path_.empty())
        std::filesystem::remove_all(path_);
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are written before
    // chmod. The mode is set separately because the umask limits the one given at creation.
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    // A file that cannot be opened reads as an empty string, just like an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

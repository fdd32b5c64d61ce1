#include "xvfb.h"

#include "argv.h"
#include "waiting.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded CI machine may take long to start a server.
constexpr auto StartDeadline = std::chrono::seconds(60);
constexpr auto StopDeadline = std::chrono::seconds(20);

// By its full path: some tests make PATH a folder of stand-in programs.
constexpr char XvfbProgram[] = "/usr/bin/Xvfb";

// For a forked child only: it replaces the process's own input, output and error.
void SilenceStandardStreams() {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        dup2(null, fd);
}

// This process's environment with DISPLAY naming `display`.
std::vector<std::string> EnvironmentFor(const std::string& display) {
    std::vector<std::string> environment{"DISPLAY=" + display};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string(*entry).starts_with("DISPLAY="))
            environment.push_back(*entry);
    return environment;
}

// The display number Xvfb writes to its -displayfd once it takes clients;
// -1 when it ends or the deadline passes first.
int ReadDisplayNumber(int fd) {
    std::string text;
    auto deadline = Clock::now() + StartDeadline;
    while (Clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        // Waits in slices of a second, so the deadline is checked even when the server stays
        // silent.
        if (poll(&wait, 1, 1000) <= 0)
            continue;
        char c;
        // A read of 0 means that the last write end has closed: the server ended without a number.
        if (read(fd, &c, 1) != 1)
            return -1;
        // The number ends with a newline: "9", "9", "\n" gives 99.
        if (c == '\n')
            return text.empty() ? -1 : std::atoi(text.c_str());
        text += c;
    }
    return -1;
}

}  // namespace

Xvfb::Xvfb(const std::vector<std::string>& options, int number) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> command{XvfbProgram};
    if (number >= 0)
        command.push_back(":" + std::to_string(number));
    command.insert(command.end(), {"-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp"});
    command.insert(command.end(), options.begin(), options.end());
    std::vector<char*> argv = ArgvOf(command);
    pid_ = fork();
    if (pid_ == 0) {
        // A test that crashes takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        fcntl(fds[1], F_SETFD, 0);
        SilenceStandardStreams();
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid_ > 0)
        number_ = ReadDisplayNumber(fds[0]);
    close(fds[0]);
    if (pid_ > 0 && number_ < 0)
        Kill();
}

Xvfb::~Xvfb() {
    if (pid_ <= 0)
        return;
    Continue();
    kill(pid_, SIGTERM);
    WaitForExit(pid_, StopDeadline);
}

void Xvfb::Select() const {
    setenv("DISPLAY", name().c_str(), 1);
}

void Xvfb::Kill() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Makes a second Kill and the destructor do nothing; number_ stays, so name() and started()
    // answer as before.
    pid_ = -1;
}

// Once the server is stopped, not just told to: a loaded machine may let
// it answer a while after the signal.
bool Xvfb::Stop() const {
    if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0)
        return false;
    for (auto deadline = Clock::now() + StopDeadline; Clock::now() < deadline;) {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::size_t name = line.rfind(')');
        if (name != std::string::npos && line.compare(name, 3, ") T") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void Xvfb::Continue() const {
    if (pid_ > 0)
        kill(pid_, SIGCONT);
}

std::unique_ptr<Xvfb> StartOnOwnDisplay(const std::vector<std::string>& options) {
    // The pid spreads test processes over the numbers: pid 4250 tries 1550 to 1649.
    int first = 300 + getpid() % 3000;
    for (int number = first; number < first + 100; ++number) {
        auto server = std::make_unique<Xvfb>(options, number);
        if (server->started())
            return server;
    }
    return nullptr;
}

// Its words and environment are made before the fork: a thread of this
// process (a change's) may hold the allocator's lock at that moment, and a
// child that allocated would wait on it for good.
bool RunAgainst(const Xvfb& server, const std::vector<std::string>& command) {
    std::vector<std::string> words = command, environment = EnvironmentFor(server.name());
    std::vector<char*> argv = ArgvOf(words), envp = ArgvOf(environment);
    pid_t pid = fork();
    if (pid == 0) {
        SilenceStandardStreams();
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid > 0 && WaitForExit(pid, StartDeadline) == 0;
}

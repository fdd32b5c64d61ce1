// Runs a program on a new pseudo-terminal, as if a person sat at it: what
// arrives on our standard input is typed into the terminal, what the program
// shows there comes out on our standard output.
//
//   kelvane-pty-run SECONDS PROGRAM [ARGUMENT...]
//
// Ends with the program's exit status (128 + the signal's number when a
// signal ended it). A program still running after SECONDS is killed, and the
// status is then 124.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTimedOut = 124;
constexpr int kCannotRun = 125;

using Clock = std::chrono::steady_clock;

bool CopySome(int from, int to) {
    char buffer[4096];
    ssize_t count = read(from, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    for (ssize_t done = 0; done < count;) {
        ssize_t written = write(to, buffer + done, count - done);
        if (written < 0 && errno != EINTR)
            return false;
        done += written > 0 ? written : 0;
    }
    return true;
}

int StatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

void DrainRest(int master) {
    pollfd pending{master, POLLIN, 0};
    while (poll(&pending, 1, 100) > 0 && CopySome(master, STDOUT_FILENO)) {
    }
}

// Relays both ways until the program has ended; a side that has closed is
// left out of the poll.
int Relay(pid_t child, int master, Clock::time_point deadline) {
    int fromProgram = master;
    int fromUser = STDIN_FILENO;
    for (;;) {
        int waitStatus = 0;
        if (waitpid(child, &waitStatus, WNOHANG) == child) {
            if (fromProgram >= 0)
                DrainRest(master);
            return StatusOf(waitStatus);
        }
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &waitStatus, 0);
            std::fprintf(stderr, "kelvane-pty-run: the program did not end in time\n");
            return kTimedOut;
        }
        pollfd fds[] = {{fromProgram, POLLIN, 0}, {fromUser, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0)
            continue;
        if (fds[0].revents != 0 && !CopySome(master, STDOUT_FILENO))
            fromProgram = -1;
        if (fds[1].revents != 0 && !CopySome(STDIN_FILENO, master))
            fromUser = -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelvane-pty-run SECONDS PROGRAM [ARGUMENT...]\n");
        return kCannotRun;
    }
    auto deadline = Clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("kelvane-pty-run: forkpty");
        return kCannotRun;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror("kelvane-pty-run: exec");
        _exit(kCannotRun);
    }
    return Relay(child, master, deadline);
}

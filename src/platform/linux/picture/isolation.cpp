#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "isolated_child.h"
#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `deadline` at most for the child's word that its sink took the
// rows; false on timeout, or when the child ends without it.
bool RowsTaken(int fd, Clock::time_point deadline) {
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR) return false;
        if (polled <= 0) continue;
        char word = 0;
        ssize_t got = read(fd, &word, 1);
        if (got < 0 && errno == EINTR) continue;
        return got == 1 && word == kRowsTaken;
    }
}

bool ReapedCleanly(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool DecodeIsolated(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                    const IsolationLimits& limits, const RowsSink& sink) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    UniqueFd resultRead(pipeFds[0]);
    UniqueFd resultWrite(pipeFds[1]);
    auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pid_t child = fork();
    if (child == 0) RunDecoderChild(file, screenWidth, screenHeight, decoder, limits, sink, resultWrite.Get());
    if (child < 0) return false;
    resultWrite.Reset();  // so the child's end alone keeps the pipe open
    bool taken = RowsTaken(resultRead.Get(), deadline);
    if (!taken) kill(child, SIGKILL);
    return ReapedCleanly(child) && taken;
}

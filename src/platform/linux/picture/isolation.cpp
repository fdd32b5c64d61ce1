#include "isolation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "isolated_child.h"
#include "unique_fd.h"
#include "word_by_deadline.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ReapedCleanly(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// However the program ends, the child goes with it rather than finish a
// picture no one waits for. The thread that forked it ends only with the
// process.
void EndWithParent(pid_t parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
}

}  // namespace

bool DecodeIsolated(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                    const IsolationLimits& limits, const RowsSink& sink) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    UniqueFd resultRead(pipeFds[0]);
    UniqueFd resultWrite(pipeFds[1]);
    auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        EndWithParent(parent);
        RunDecoderChild(file, screenWidth, screenHeight, decoder, limits, sink, resultWrite.Get());
    }
    if (child < 0) return false;
    resultWrite.Reset();  // so the child's end alone keeps the pipe open
    bool taken = HeardWordBy(resultRead.Get(), kRowsTaken, deadline);
    if (!taken) kill(child, SIGKILL);
    return ReapedCleanly(child) && taken;
}

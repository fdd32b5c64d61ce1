#include "isolation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "host_calls.h"
#include "isolated_child.h"
#include "unique_fd.h"
#include "word_by_deadline.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ReapedCleanly(pid_t child) {
    int status = 0;
    while (host::calls.waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool DecodeIsolated(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                    const IsolationLimits& limits, const RowsSink& sink) {
    int pipeFds[2];
    if (host::calls.pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    UniqueFd resultRead(pipeFds[0]);
    UniqueFd resultWrite(pipeFds[1]);
    auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pid_t child = host::calls.fork();
    if (child == 0) RunDecoderChild(file, screenWidth, screenHeight, decoder, limits, sink, resultWrite.Get());
    if (child < 0) return false;
    resultWrite.Reset();  // so the child's end alone keeps the pipe open
    bool taken = HeardWordBy(resultRead.Get(), kRowsTaken, deadline);
    if (!taken) host::calls.kill(child, SIGKILL);
    return ReapedCleanly(child) && taken;
}

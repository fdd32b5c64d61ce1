#include "isolation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/host_calls.h"
#include "isolated_child.h"
#include "base/unique_fd.h"
#include "base/word_by_deadline.h"

namespace {

using Clock = std::chrono::steady_clock;

// How the child ended, from its status once reaped.
DecodeEnd Reaped(pid_t child, bool taken, bool late) {
    int status = 0;
    while (host::calls.waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return DecodeEnd::Died;
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 && taken    ? DecodeEnd::Taken
               : WEXITSTATUS(status) == kSinkGaveUp ? DecodeEnd::SinkGaveUp
                                                    : DecodeEnd::Refused;
    return late || WTERMSIG(status) == SIGXCPU ? DecodeEnd::TooSlow : DecodeEnd::Died;
}

// However the program ends, the child goes with it rather than finish a
// picture no one waits for. The thread that forked it ends only with the
// process.
void EndWithParent(pid_t parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(1);
}

}  // namespace

bool DecodeIsolated(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder, const IsolationLimits& limits,
                    const RowsSink& sink, DecodeEnd* end) {
    DecodeEnd ignored;
    DecodeEnd& ended = end != nullptr ? *end : ignored;
    ended = DecodeEnd::NotStarted;
    int pipeFds[2];
    if (host::calls.pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    UniqueFd resultRead(pipeFds[0]);
    UniqueFd resultWrite(pipeFds[1]);
    auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pid_t parent = getpid();
    pid_t child = host::calls.fork();
    if (child == 0) {
        EndWithParent(parent);
        RunDecoderChild(file, screenWidth, screenHeight, decoder, limits, sink, resultWrite.Get());
    }
    if (child < 0)
        return false;
    resultWrite.Reset();  // so the child's end alone keeps the pipe open
    int word = ReadWordBy(resultRead.Get(), deadline);
    bool taken = word == static_cast<unsigned char>(kRowsTaken);
    if (!taken)
        host::calls.kill(child, SIGKILL);
    ended = Reaped(child, taken, word == kNoWordLate);
    return ended == DecodeEnd::Taken;
}

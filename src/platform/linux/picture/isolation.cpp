#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "huge_pages.h"
#include "isolated_child.h"
#include "picture_limits.h"
#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPipeBytes = 1 << 20;

// Reads `size` bytes the child sends, waiting until `deadline` at most;
// false on timeout, or when the child ends first.
bool ReceiveAll(int fd, void* data, std::size_t size, Clock::time_point deadline) {
    char* into = static_cast<char*>(data);
    while (size > 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR) return false;
        if (polled <= 0) continue;
        ssize_t got = read(fd, into, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool ReceivePicture(int fd, Clock::time_point deadline, Picture* picture) {
    DecodedSize size{};
    if (!ReceiveAll(fd, &size, sizeof size, deadline) || !PictureSizeAllowed(size.width, size.height))
        return false;
    picture->width = static_cast<int>(size.width);
    picture->height = static_cast<int>(size.height);
    std::size_t count = static_cast<std::size_t>(size.width) * size.height;
    picture->pixels.reserve(count);
    AdviseHugePages(picture->pixels.data(), count * sizeof(std::uint32_t));
    picture->pixels.resize(count);
    return ReceiveAll(fd, picture->pixels.data(), picture->pixels.size() * sizeof(std::uint32_t), deadline);
}

bool ReapedCleanly(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool DecodeIsolated(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                    const IsolationLimits& limits, Picture* out) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    UniqueFd resultRead(pipeFds[0]);
    UniqueFd resultWrite(pipeFds[1]);
    fcntl(resultWrite.Get(), F_SETPIPE_SZ, kPipeBytes);  // fewer turns; the default works too
    auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pid_t child = fork();
    if (child == 0) RunDecoderChild(file, screenWidth, screenHeight, decoder, limits, resultWrite.Get());
    if (child < 0) return false;
    resultWrite.Reset();  // so the child's end alone keeps the pipe open
    Picture decoded;
    bool received = ReceivePicture(resultRead.Get(), deadline, &decoded);
    if (!received) kill(child, SIGKILL);
    if (!ReapedCleanly(child) || !received) return false;
    *out = std::move(decoded);
    return true;
}

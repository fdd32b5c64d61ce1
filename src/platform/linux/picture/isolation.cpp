#include "isolation.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "isolated_child.h"
#include "picture_limits.h"
#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child's report until `deadline`; false on timeout, or when
// the child ended without a full report.
bool ReceiveSize(int resultFd, Clock::time_point deadline, DecodedSize* size) {
    char* into = reinterpret_cast<char*>(size);
    std::size_t missing = sizeof *size;
    while (missing > 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{resultFd, POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR) return false;
        if (polled <= 0) continue;
        ssize_t got = read(resultFd, into, missing);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        missing -= static_cast<std::size_t>(got);
    }
    return true;
}

bool ReapedCleanly(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CollectPixels(int pixelsFd, const DecodedSize& size, Picture* picture) {
    if (!PictureSizeAllowed(size.width, size.height)) return false;
    std::size_t count = static_cast<std::size_t>(size.width) * size.height;
    std::size_t bytes = count * sizeof(std::uint32_t);
    struct stat file {};
    if (fstat(pixelsFd, &file) != 0 || static_cast<std::size_t>(file.st_size) < bytes) return false;
    void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, pixelsFd, 0);
    if (mapped == MAP_FAILED) return false;
    const auto* pixels = static_cast<const std::uint32_t*>(mapped);
    picture->width = static_cast<int>(size.width);
    picture->height = static_cast<int>(size.height);
    picture->pixels.assign(pixels, pixels + count);
    munmap(mapped, bytes);
    return true;
}

}  // namespace

bool DecodeIsolated(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                    const IsolationLimits& limits, Picture* out) {
    UniqueFd pixelsFd(memfd_create("picture", MFD_CLOEXEC));
    int pipeFds[2];
    if (!pixelsFd.Valid() || pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    UniqueFd resultRead(pipeFds[0]);
    UniqueFd resultWrite(pipeFds[1]);
    auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pid_t child = fork();
    if (child == 0)
        RunDecoderChild(file, screenWidth, screenHeight, decoder, limits, pixelsFd.Get(), resultWrite.Get());
    if (child < 0) return false;
    resultWrite.Reset();  // so the child's end alone keeps the pipe open
    DecodedSize size{};
    bool reported = ReceiveSize(resultRead.Get(), deadline, &size);
    if (!reported) kill(child, SIGKILL);
    Picture decoded;
    bool collected = reported && CollectPixels(pixelsFd.Get(), size, &decoded);
    // Reaped after the copy, so the child's exit overlaps it.
    if (!ReapedCleanly(child) || !collected) return false;
    *out = std::move(decoded);
    return true;
}

#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "isolated_child.h"
#include "large_buffers.h"
#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPipeBytes = 1 << 20;
// Rows read and converted at a time: few enough to stay in the cache.
constexpr std::size_t kPieceBytes = 512 << 10;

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

// Converts the rows as they arrive, a piece at a time, so each piece is
// still warm when it is converted and the picture's memory is touched once.
bool ReceivePicture(int fd, Clock::time_point deadline, Picture* picture) {
    RowsHeader header{};
    if (!ReceiveAll(fd, &header, sizeof header, deadline) ||
        !PixelRowsValid(header.width, header.height, header.channels))
        return false;
    int width = static_cast<int>(header.width);
    int height = static_cast<int>(header.height);
    int channels = static_cast<int>(header.channels);
    std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    int rowsPerPiece = static_cast<int>(std::max<std::size_t>(1, kPieceBytes / rowBytes));
    std::vector<std::uint8_t> piece(rowsPerPiece * rowBytes);
    std::size_t count = static_cast<std::size_t>(width) * height;
    picture->pixels.reserve(count);
    AdviseHugePages(picture->pixels.data(), count * sizeof(std::uint32_t));
    for (int y = 0; y < height; y += rowsPerPiece) {
        int pieceRows = std::min(rowsPerPiece, height - y);
        if (!ReceiveAll(fd, piece.data(), pieceRows * rowBytes, deadline)) return false;
        std::size_t at = picture->pixels.size();
        picture->pixels.resize(at + static_cast<std::size_t>(pieceRows) * width);  // within the room reserved
        ConvertRows(piece.data(), rowBytes, channels, width, pieceRows, &picture->pixels[at]);
    }
    picture->width = width;
    picture->height = height;
    return true;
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

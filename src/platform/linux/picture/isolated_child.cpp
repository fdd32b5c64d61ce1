#include "isolated_child.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>

#include "huge_pages.h"
#include "picture_limits.h"

namespace {

constexpr int kMapThreshold = 1 << 20;

// The parent's handlers are the parent's business: a terminal signal that
// reaches the whole process group simply ends the child.
void ResetSignalHandlers() {
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0) continue;
        bool handled = (action.sa_flags & SA_SIGINFO) || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (handled) {
            action = {};
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
    }
}

// Libraries complain on stderr about bad files; the user's console shows
// none of it.
void SilenceStderr() {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, STDERR_FILENO);
    close(null);
}

bool AddressSpaceInUse(rlim_t* bytes) {
    int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0) return false;
    char text[128] = {};
    ssize_t length = read(statm, text, sizeof text - 1);
    close(statm);
    char* end = nullptr;
    unsigned long long pages = length > 0 ? std::strtoull(text, &end, 10) : 0;
    *bytes = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
    return end != text && pages > 0;
}

bool SetLimit(int resource, rlim_t value) {
    struct rlimit limit {value, value};
    return setrlimit(resource, &limit) == 0;
}

bool LimitResources(const IsolationLimits& limits) {
    rlim_t inUse = 0;
    return AddressSpaceInUse(&inUse) && SetLimit(RLIMIT_AS, inUse + limits.memoryBytes) &&
           SetLimit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpuSeconds)) && SetLimit(RLIMIT_CORE, 0);
}

// Large buffers from fresh mappings, which can take huge pages: reusing the
// heap the parent left free would copy each page on its first write.
void MapLargeBuffers() { mallopt(M_MMAP_THRESHOLD, kMapThreshold); }

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Hands the pages themselves to the pipe: the parent's read is the only copy.
// The buffer is not touched again, as vmsplice requires.
bool SendPixels(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        iovec piece{const_cast<char*>(bytes), size};
        ssize_t sent = vmsplice(fd, &piece, 1, 0);
        if (sent < 0) return WriteAll(fd, bytes, size);  // pipes that take no pages
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                     const IsolationLimits& limits, int resultFd) {
    ResetSignalHandlers();
    SilenceStderr();
    if (!LimitResources(limits)) _exit(EXIT_FAILURE);
    MapLargeBuffers();
    void* pixels = nullptr;
    std::size_t bytes = 0;
    PixelTarget target = [&](int width, int height) -> std::uint32_t* {
        if (pixels || !PictureSizeAllowed(width, height)) return nullptr;
        bytes = static_cast<std::size_t>(width) * height * sizeof(std::uint32_t);
        void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        DecodedSize size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        if (room == MAP_FAILED || !WriteAll(resultFd, &size, sizeof size)) return nullptr;
        AdviseHugePages(room, bytes);
        pixels = room;
        return static_cast<std::uint32_t*>(pixels);
    };
    bool decoded = decoder(file, screenWidth, screenHeight, target) && pixels;
    _exit(decoded && SendPixels(resultFd, pixels, bytes) ? EXIT_SUCCESS : EXIT_FAILURE);
}

#include "isolated_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "picture_limits.h"

namespace {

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

}  // namespace

void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                     const IsolationLimits& limits, int pixelsFd, int resultFd) {
    ResetSignalHandlers();
    SilenceStderr();
    if (!LimitResources(limits)) _exit(EXIT_FAILURE);
    DecodedSize size{};
    PixelTarget target = [&size, pixelsFd](int width, int height) -> std::uint32_t* {
        if (size.width != 0 || !PictureSizeAllowed(width, height)) return nullptr;
        std::size_t bytes = static_cast<std::size_t>(width) * height * sizeof(std::uint32_t);
        if (ftruncate(pixelsFd, static_cast<off_t>(bytes)) != 0) return nullptr;
        void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, pixelsFd, 0);
        if (pixels == MAP_FAILED) return nullptr;
        size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        return static_cast<std::uint32_t*>(pixels);
    };
    bool decoded = decoder(file, screenWidth, screenHeight, target) && size.width != 0;
    _exit(decoded && WriteAll(resultFd, &size, sizeof size) ? EXIT_SUCCESS : EXIT_FAILURE);
}

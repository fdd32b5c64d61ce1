#include "isolated_child.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/host_calls.h"
#include "bmp/picture_limits.h"

namespace {

constexpr int kMapThreshold = 1 << 20;

// The parent's handlers are the parent's business: a terminal signal that
// reaches the whole process group simply ends the child, whichever of the
// parent's threads, holding what signals, started it.
void ResetSignalHandlers() {
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0)
            continue;
        bool handled = (action.sa_flags & SA_SIGINFO) || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (handled) {
            action = {};
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Libraries complain on stderr about bad files; the user's console shows
// none of it.
void SilenceStderr() {
    int null = host::calls.open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    dup2(null, STDERR_FILENO);
    close(null);
}

bool AddressSpaceInUse(rlim_t* bytes) {
    int statm = host::calls.open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0)
        return false;
    char text[128] = {};
    ssize_t length = host::calls.read(statm, text, sizeof text - 1);
    close(statm);
    char* end = nullptr;
    unsigned long long pages = length > 0 ? std::strtoull(text, &end, 10) : 0;
    *bytes = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
    return end != text && pages > 0;
}

bool SetLimit(int resource, rlim_t value) {
    struct rlimit limit {
        value, value
    };
    return host::calls.setrlimit(resource, &limit) == 0;
}

bool LimitResources(const IsolationLimits& limits) {
    rlim_t inUse = 0;
    return AddressSpaceInUse(&inUse) && SetLimit(RLIMIT_AS, inUse + limits.memoryBytes) &&
           SetLimit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpuSeconds)) && SetLimit(RLIMIT_CORE, 0);
}

// Big buffers from mappings of their own, which can take huge pages: heap
// the parent left free would be copied page by page on the first write, and
// gdk-pixbuf clears its picture as it makes it. Threads the sink starts share
// the one heap: each heap of their own would reserve 64 MB of the address
// space the limit allows.
void SetUpTheHeap() {
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_ARENA_MAX, 1);
    malloc_trim(0);
}

bool RowsWhole(const PixelRows& rows) {
    auto rowBytes = static_cast<std::ptrdiff_t>(rows.width) * rows.channels;
    return PixelRowsValid(rows.width, rows.height, rows.channels) && std::abs(rows.stride) >= rowBytes &&
           rows.data != nullptr;
}

// Once decoded, the file is read no more; letting its pages go before the
// rows are drawn keeps the child to the rows and what they are drawn into.
// Only this process's view goes: the pages of a file stay in the cache.
// Rows handed out where they lie in the file keep them.
bool RowsInFile(const PixelRows& rows, ByteSpan file) {
    auto at = reinterpret_cast<std::uintptr_t>(rows.data), first = reinterpret_cast<std::uintptr_t>(file.data());
    return at >= first && at < first + file.size();
}

void DropFilePages(ByteSpan file) {
    auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto first = (reinterpret_cast<std::uintptr_t>(file.data()) + pageSize - 1) & ~(pageSize - 1);
    auto last = (reinterpret_cast<std::uintptr_t>(file.data()) + file.size()) & ~(pageSize - 1);
    if (last > first)
        host::calls.madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool TellRowsTaken(int fd) {
    ssize_t written;
    do
        written = host::calls.write(fd, &kRowsTaken, 1);
    while (written < 0 && errno == EINTR);
    return written == 1;
}

}  // namespace

void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder, const IsolationLimits& limits,
                     const RowsSink& sink, int resultFd) {
    ResetSignalHandlers();
    SilenceStderr();
    if (!LimitResources(limits))
        _exit(EXIT_FAILURE);
    SetUpTheHeap();
    // The child ends as soon as the rows are taken: what it would free on the
    // way out is gone with it anyway.
    RowsSink handOver = [file, &sink, resultFd](const PixelRows& rows) -> bool {
        if (!RowsInFile(rows, file))
            DropFilePages(file);
        if (!RowsWhole(rows))
            _exit(EXIT_FAILURE);
        _exit(sink(rows) && TellRowsTaken(resultFd) ? EXIT_SUCCESS : kSinkGaveUp);
    };
    // Nothing may unwind out of here: above lies the parent's own code.
    try {
        decoder(file, screenWidth, screenHeight, handOver);
    } catch (...) {
    }
    _exit(EXIT_FAILURE);  // the decoder gave up before handing over rows
}

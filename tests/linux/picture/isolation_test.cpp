// A decoder that crashes, hangs, spins or allocates without end costs one
// failed decode: the caller lives, learns of it in time, and no child is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "isolation.h"

namespace {

constexpr IsolationLimits kLimits{std::size_t{256} << 20, 2, 20000};

std::vector<std::uint8_t> Rows(int height, std::size_t stride) {
    std::vector<std::uint8_t> rows(stride * height);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    return rows;
}

bool HandOverPixel(const RowsSink& sink) {
    static const std::uint8_t pixel[3] = {1, 2, 3};
    return sink({1, 1, 3, 3, pixel});
}

bool NoChildLeft() {
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Memory the child's sink writes and this process reads afterwards.
template <typename T>
class Shared {
public:
    Shared() {
        void* data = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        value_ = new (data) T{};
    }
    ~Shared() { munmap(value_, sizeof(T)); }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    T* value_;
};

// What a sink saw of the rows, and where it ran.
struct Seen {
    int width, height;
    pid_t process;
    std::uint32_t pixels[1000 * 300];
};

// The sink the callers give: notes what it was handed.
RowsSink Noting(Seen* seen) {
    return [seen](const PixelRows& rows) {
        seen->width = rows.width;
        seen->height = rows.height;
        seen->process = getpid();
        if (static_cast<std::size_t>(rows.width) * rows.height <= std::size(seen->pixels))
            ConvertRows(rows, 0, 0, rows.width, rows.height, seen->pixels);
        return true;
    };
}

bool TakeAnything(const PixelRows&) {
    return true;
}

bool RunIsolated(Decoder decoder, const IsolationLimits& limits = kLimits, const RowsSink& sink = TakeAnything) {
    static const std::uint8_t file[1] = {0};
    return DecodeIsolated(file, 1920, 1080, decoder, limits, sink);
}

TEST(Isolation, TheRowsReachTheSinkInTheChild) {
    // Four channels and padded rows.
    static const std::vector<std::uint8_t> rows = Rows(300, 4008);
    Shared<Seen> seen;
    ASSERT_TRUE(RunIsolated(
        [](ByteSpan, int, int, const RowsSink& sink) {
            return sink({1000, 300, 4, 4008, rows.data()});
        },
        kLimits, Noting(&*seen)));
    EXPECT_NE(seen->process, getpid());
    ASSERT_EQ(seen->width, 1000);
    ASSERT_EQ(seen->height, 300);
    for (int y = 0; y < 300; y += 37)
        for (int x = 0; x < 1000; x += 29) {
            const std::uint8_t* p = &rows[y * 4008 + x * 4];
            ASSERT_EQ(seen->pixels[y * 1000 + x], static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    EXPECT_TRUE(NoChildLeft());
}

struct Hostile {
    const char* name;
    Decoder decoder;
    IsolationLimits limits;
};

std::vector<Hostile> HostileDecoders() {
    return {
        {"aborts", [](ByteSpan, int, int, const RowsSink&) -> bool { std::abort(); }, kLimits},
        {"faults",
         [](ByteSpan, int, int, const RowsSink&) -> bool {
             raise(SIGSEGV);
             return true;
         },
         kLimits},
        {"blocks_forever",
         [](ByteSpan, int, int, const RowsSink&) -> bool {
             for (;;)
                 pause();
         },
         {kLimits.memoryBytes, 2, 500}},
        {"spins_beyond_its_cpu_time",
         [](ByteSpan, int, int, const RowsSink&) -> bool {
             volatile unsigned busy = 0;
             for (;;)
                 (void)busy;
         },
         {kLimits.memoryBytes, 1, 60000}},
        {"allocates_without_end",
         [](ByteSpan, int, int, const RowsSink&) -> bool {
             std::vector<char*> hoard;
             for (;;)
                 hoard.push_back(new char[std::size_t{64} << 20]);
         },
         kLimits},
        {"succeeds_without_rows", [](ByteSpan, int, int, const RowsSink&) { return true; }, kLimits},
        {"hands_over_too_many_pixels",
         [](ByteSpan, int, int, const RowsSink& sink) {
             static const std::uint8_t row[100000 * 3] = {};
             return sink({100000, 1, 3, sizeof row, row});
         },
         kLimits},
        {"hands_over_rows_shorter_than_pixels",
         [](ByteSpan, int, int, const RowsSink& sink) {
             static const std::uint8_t rows[16 * 4] = {};
             return sink({16, 4, 3, 16, rows});
         },
         kLimits},
        {"throws", [](ByteSpan, int, int, const RowsSink&) -> bool { throw std::bad_alloc(); }, kLimits},
    };
}

void PrintTo(const Hostile& hostile, std::ostream* out) {
    *out << hostile.name;
}

class HostileDecoder : public testing::TestWithParam<Hostile> {};

TEST_P(HostileDecoder, CostsOneFailedDecode) {
    Shared<Seen> seen;
    EXPECT_FALSE(RunIsolated(GetParam().decoder, GetParam().limits, Noting(&*seen)));
    EXPECT_EQ(seen->process, 0) << "the sink was handed rows";
    EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(Decoders, HostileDecoder, testing::ValuesIn(HostileDecoders()),
                         [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// The sink runs in the child too, so one that fails or dies costs no more.
TEST(Isolation, ASinkThatGivesUpOrDiesCostsOneFailedDecode) {
    const RowsSink sinks[] = {
        [](const PixelRows&) { return false; },
        [](const PixelRows&) -> bool { std::abort(); },
        [](const PixelRows&) -> bool { throw std::bad_alloc(); },
    };
    for (const RowsSink& sink : sinks) {
        EXPECT_FALSE(RunIsolated([](ByteSpan, int, int, const RowsSink& take) { return HandOverPixel(take); }, kLimits,
                                 sink));
        EXPECT_TRUE(NoChildLeft());
    }
}

// The child reports success only if its address space could not grow by
// twice its allowance.
TEST(Isolation, MemoryBeyondTheLimitIsRefused) {
    EXPECT_TRUE(RunIsolated([](ByteSpan, int, int, const RowsSink& sink) {
        std::size_t beyond = 2 * kLimits.memoryBytes;
        void* room = mmap(nullptr, beyond, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return room == MAP_FAILED && HandOverPixel(sink);
    }));
}

// Libraries complain about bad files on stderr; the user's console is ours.
TEST(Isolation, ChildPrintsNothing) {
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    bool decoded = RunIsolated([](ByteSpan, int, int, const RowsSink& sink) {
        static const char noise[] = "GdkPixbuf-WARNING: something about this file\n";
        (void)!write(STDERR_FILENO, noise, sizeof noise - 1);
        return HandOverPixel(sink);
    });
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(std::ftell(capture), 0);
    std::fclose(capture);
}

int g_handlerTrace = -1;  // write end of a pipe the handler leaves a mark in

// The caller's signal handlers belong to the caller: a signal reaching the
// child ends it rather than running the caller's code there, also when the
// caller is a thread that holds every signal off.
TEST(Isolation, CallersSignalHandlersDoNotRunInTheChild) {
    int trace[2];
    ASSERT_EQ(pipe2(trace, O_NONBLOCK), 0);
    g_handlerTrace = trace[1];
    struct sigaction handler {};
    handler.sa_handler = [](int) { (void)!write(g_handlerTrace, "x", 1); };
    struct sigaction previous {};
    sigaction(SIGUSR1, &handler, &previous);
    for (bool held : {false, true}) {
        sigset_t all, before;
        sigfillset(&all);
        if (held)
            pthread_sigmask(SIG_BLOCK, &all, &before);
        EXPECT_FALSE(RunIsolated([](ByteSpan, int, int, const RowsSink& sink) {
            raise(SIGUSR1);
            return HandOverPixel(sink);
        })) << "signals held: "
            << held;
        if (held)
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    sigaction(SIGUSR1, &previous, nullptr);
    char mark;
    EXPECT_EQ(read(trace[0], &mark, 1), -1);
    close(trace[0]);
    close(trace[1]);
}

// However its caller ends, even by SIGKILL, the child goes with it rather
// than finish a picture no one waits for.
TEST(Isolation, TheChildEndsWithItsCaller) {
    Shared<pid_t> child;
    pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        RunIsolated([](ByteSpan, int, int, const RowsSink& sink) { return HandOverPixel(sink); }, kLimits,
                    [&child](const PixelRows&) {
                        *child = getpid();
                        pause();
                        return true;
                    });
        _exit(0);
    }
    while (*child == 0)
        usleep(1000);
    kill(caller, SIGKILL);
    waitpid(caller, nullptr, 0);
    std::string stat = "/proc/" + std::to_string(*child) + "/stat";
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i, usleep(1000)) {
        FILE* file = std::fopen(stat.c_str(), "r");
        char state = 'Z';
        if (file != nullptr) {
            (void)!std::fscanf(file, "%*d %*s %c", &state);
            std::fclose(file);
        }
        gone = state == 'Z';
    }
    EXPECT_TRUE(gone) << "the decoding child " << *child << " was left running";
    if (!gone)
        kill(*child, SIGKILL);
}

}  // namespace

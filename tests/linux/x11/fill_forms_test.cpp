// The fill reads decoded rows in every form a decoder hands out: RGB or
// RGBA, in BMP's byte order, top-down or bottom-up, and a file's own rows
// that end where the file does; short of memory, it fails.
#include <gtest/gtest.h>

#include "bmpwriter.h"
#include "fill/fill.h"
#include "opened_picture.h"
#include "temporary_folder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Width = 97, Height = 61;

std::uint32_t Colour(int x, int y) {
    return std::uint32_t((x * 37 + y * 11) & 0xFF) << 16 | std::uint32_t((x * 5 ^ y * 29) & 0xFF) << 8 |
           std::uint32_t((x + y * 3) * 7 & 0xFF);
}

// The picture's bytes in one form, exactly as long as its rows, so that a
// read past the last pixel is caught by the sanitizer.
struct Form {
    const char* what;
    int channels;
    bool bgr, bottomUp;
};

std::vector<std::uint8_t> Bytes(const Form& form) {
    std::vector<std::uint8_t> bytes;
    for (int row = 0; row < Height; ++row) {
        int y = form.bottomUp ? Height - 1 - row : row;
        for (int x = 0; x < Width; ++x) {
            std::uint32_t c = Colour(x, y);
            std::uint8_t red = std::uint8_t(c >> 16), green = std::uint8_t(c >> 8), blue = std::uint8_t(c);
            bytes.insert(bytes.end(), {form.bgr ? blue : red, green, form.bgr ? red : blue});
            if (form.channels == 4)
                bytes.push_back(0x80);
        }
    }
    return bytes;
}

PixelRows RowsOf(const Form& form, const std::vector<std::uint8_t>& bytes) {
    std::ptrdiff_t stride = std::ptrdiff_t(Width) * form.channels;
    const std::uint8_t* top = bytes.data() + (form.bottomUp ? stride * (Height - 1) : 0);
    return {Width, Height, form.channels, form.bottomUp ? -stride : stride, top, form.bgr};
}

std::vector<std::uint32_t> Filled(const PixelRows& rows, fill::Rect monitor) {
    std::vector<std::uint32_t> canvas(std::size_t(monitor.width) * monitor.height, 0xDEADBEEF);
    EXPECT_TRUE(fill::Draw(rows, monitor, canvas.data(), monitor.width));
    return canvas;
}

TEST(FillForms, EveryFormOfRowsFillsAlike) {
    const Form forms[] = {
        {"RGB", 3, false, false},          {"RGBA", 4, false, false},        {"BGR bottom-up", 3, true, true},
        {"BGRA bottom-up", 4, true, true}, {"BGR top-down", 3, true, false},
    };
    const fill::Rect monitors[] = {
        {0, 0, 90, 61},  // cropped at both sides, unscaled
        {0, 0, Width, Height},
        {0, 0, 30, 18},    // shrunk to about a third
        {0, 0, 250, 120},  // grown, top and bottom cropped
    };
    std::vector<std::uint8_t> plain = Bytes(forms[0]);
    for (const fill::Rect& monitor : monitors) {
        SCOPED_TRACE(std::to_string(monitor.width) + "x" + std::to_string(monitor.height));
        std::vector<std::uint32_t> expected = Filled(RowsOf(forms[0], plain), monitor);
        for (const Form& form : forms) {
            SCOPED_TRACE(form.what);
            std::vector<std::uint8_t> bytes = Bytes(form);
            EXPECT_EQ(Filled(RowsOf(form, bytes), monitor), expected);
        }
    }
}

TEST(FillForms, UnscaledPixelsAreTheFilesOwn) {
    Form form{"BGR bottom-up", 3, true, true};
    std::vector<std::uint8_t> bytes = Bytes(form);
    std::vector<std::uint32_t> canvas = Filled(RowsOf(form, bytes), {0, 0, 91, Height});
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < 91; ++x)
            ASSERT_EQ(canvas[std::size_t(y) * 91 + x], Colour(x + 3, y)) << x << "," << y;
}

// Runs `fill` in a child whose address space may grow by 64 MiB at most:
// whether it returned false there, rather than true, a throw or a crash.
bool FailsShortOfMemory(const std::function<bool()>& fill) {
    pid_t child = fork();
    if (child == 0) {
        unsigned long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1)
            _exit(2);
        rlim_t most = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
        struct rlimit limit {
            most, most
        };
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        try {
            _exit(fill() ? 1 : 0);
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An area whose plan alone needs gigabytes: the fill gives up, throwing
// nothing, from rows in memory as from a file's (the holder draws a file's
// rows in its own process, which an exception would end).
TEST(FillForms, MemoryShortFailsTheFillAndThrowsNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends a process whose allocation fails";
#endif
    Form form{"BGR bottom-up", 3, true, true};
    std::vector<std::uint8_t> bytes = Bytes(form);
    PixelRows rows = RowsOf(form, bytes);
    TemporaryFolder folder("kelvane-fill");
    bmpwriter::Image image{Width, Height, std::vector<std::uint32_t>(std::size_t(Width) * Height, 0x336699)};
    OpenedPicture opened(folder.AddBytes("plain.bmp", bmpwriter::WriteBmp(image, bmpwriter::Format{})));
    PlainPicture file;
    ASSERT_TRUE(file.Open(opened.fd));
    constexpr int kWide = 1 << 28;
    std::uint32_t canvas[1];  // never reached: the plan fails first
    EXPECT_TRUE(FailsShortOfMemory([&] { return fill::Draw(rows, {0, 0, kWide, 1}, canvas, kWide); }));
    EXPECT_TRUE(FailsShortOfMemory([&] { return fill::Draw(file, {0, 0, kWide, 1}, canvas, kWide); }));
}

}  // namespace

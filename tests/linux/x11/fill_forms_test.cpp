// The fill reads decoded rows in every form a decoder hands out: RGB or
// RGBA, in BMP's byte order, top-down or bottom-up, and a file's own rows
// that end where the file does.
#include <gtest/gtest.h>

#include "fill/fill.h"

#include <cstdint>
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
        {"RGB", 3, false, false},
        {"RGBA", 4, false, false},
        {"BGR bottom-up", 3, true, true},
        {"BGRA bottom-up", 4, true, true},
        {"BGR top-down", 3, true, false},
    };
    const fill::Rect monitors[] = {
        {0, 0, 90, 61},   // cropped at both sides, unscaled
        {0, 0, Width, Height},
        {0, 0, 30, 18},   // shrunk to about a third
        {0, 0, 250, 120}, // grown, top and bottom cropped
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

} // namespace

// Decoded pixels as the decoder holds them, and their conversion to
// 0x00RRGGBB values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Rows top-down of R, G, B bytes per pixel (B, G, R where `bgr`, as a BMP
// stores them), and a fourth byte, alpha or padding, with four channels.
struct PixelRows {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::ptrdiff_t stride = 0;           // bytes from a row to the one below it; negative for rows stored bottom-up
    const std::uint8_t* data = nullptr;  // the top row
    bool bgr = false;
};

// Takes the decoded rows, which live only for the call; false to give up.
using RowsSink = std::function<bool(const PixelRows& rows)>;

// A size within limits and three or four channels.
bool PixelRowsValid(std::int64_t width, std::int64_t height, std::int64_t channels);

// Converts `count` rows of `width` pixels, starting at column `x` of row
// `y`, into `out`; alpha is dropped, as a background is opaque and the old
// desktop had none.
void ConvertRows(const PixelRows& rows, int x, int y, int width, int count, std::uint32_t* out);

// A pixel as 0x00RRGGBB.
inline std::uint32_t PixelAt(const PixelRows& rows, int x, int y) {
    const std::uint8_t* pixel = rows.data + y * rows.stride + std::ptrdiff_t(x) * rows.channels;
    std::uint32_t red = rows.bgr ? pixel[2] : pixel[0], blue = rows.bgr ? pixel[0] : pixel[2];
    return red << 16 | std::uint32_t(pixel[1]) << 8 | blue;
}

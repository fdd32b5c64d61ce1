// Decoded pixels as the decoder holds them, and their conversion to the
// 0x00RRGGBB values of a Picture.
#pragma once

#include <cstddef>
#include <cstdint>

// Rows top-down of R, G, B bytes per pixel, and A with four channels.
struct PixelRows {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    const std::uint8_t* data = nullptr;
};

// A size within limits and three or four channels.
bool PixelRowsValid(std::int64_t width, std::int64_t height, std::int64_t channels);

// Converts `count` rows of `width` pixels into `out`; alpha is dropped, as a
// background is opaque and the old desktop had none.
void ConvertRows(const std::uint8_t* rows, std::size_t stride, int channels, int width, int count,
                 std::uint32_t* out);

/*
 * Turns linear fixed-point colours into 8-bit sRGB through a table built when the first row is
 * unpacked, which saves a power function for each channel of each pixel.
 */
#include "wide_pixels.h"

#include <array>
#include <cmath>

namespace {

constexpr int kOne = 8192;

double LinearToSrgb(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// sRGB's 8 bits for every value from 0 to 1.0; below is black, above white.
const std::array<std::uint8_t, kOne + 1>& SrgbOfLinear() {
    static const auto table = [] {
        std::array<std::uint8_t, kOne + 1> values{};
        for (int i = 0; i <= kOne; ++i)
            values[i] = static_cast<std::uint8_t>(std::lround(255 * LinearToSrgb(double(i) / kOne)));
        return values;
    }();
    return table;
}

std::uint32_t Channel(const std::uint8_t* at, const std::array<std::uint8_t, kOne + 1>& srgb) {
    // The cast makes 0x8000 and above negative, and so black. Values over 8192 are held to the
    // last entry, which keeps the index in the table; 4096, or 0.5, gives 188.
    auto value = static_cast<std::int16_t>(at[0] | at[1] << 8);
    return value <= 0 ? 0 : srgb[value >= kOne ? kOne : value];
}

}  // namespace

void UnpackWideRow(const std::uint8_t* row, int width, std::uint32_t* out) {
    const auto& srgb = SrgbOfLinear();
    for (int x = 0; x < width; ++x, row += 8)
        out[x] = Channel(row + 4, srgb) << 16 | Channel(row + 2, srgb) << 8 | Channel(row, srgb);
}

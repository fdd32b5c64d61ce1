// 64-bit pixels: blue, green, red and alpha, each a 16-bit little-endian
// fixed-point number with 8192 = 1.0 (s2.13), the colours in linear light.
// They are brought to sRGB's 8 bits; alpha is not premultiplied into them,
// and is dropped, as a background is opaque.
#pragma once

#include <cstdint>

void UnpackWideRow(const std::uint8_t* row, int width, std::uint32_t* out);

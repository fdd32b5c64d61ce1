// Colour tables and the packed palette indices of 1-, 2-, 4- and 8-bit rows.
#pragma once

#include <array>
#include <cstdint>

#include "bmp_layout.h"

// 0x00RRGGBB for every index a byte can hold; indices past the file's
// table are black.
using Palette = std::array<std::uint32_t, 256>;

Palette ReadPalette(ByteSpan file, const BmpLayout& layout);

// One stored row of `width` indices, `bits` each, most significant first.
void UnpackIndexedRow(const std::uint8_t* row, int bits, int width, const Palette& palette, std::uint32_t* out);

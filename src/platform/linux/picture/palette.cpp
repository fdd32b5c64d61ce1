/*
 * Turns a BMP's colour table into 0x00RRGGBB values, then maps rows of packed palette indices
 * through it to pixels.
 */
#include "palette.h"

Palette ReadPalette(ByteSpan file, const BmpLayout& layout) {
    Palette palette{};
    for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
        const std::uint8_t* entry = file.data() + layout.paletteAt + i * layout.entrySize;
        palette[i] = std::uint32_t(entry[2]) << 16 | std::uint32_t(entry[1]) << 8 | entry[0];
    }
    return palette;
}

void UnpackIndexedRow(const std::uint8_t* row, int bits, int width, const Palette& palette, std::uint32_t* out) {
    if (bits == 8) {
        for (int x = 0; x < width; ++x) out[x] = palette[row[x]];
        return;
    }
    int perByte = 8 / bits;
    unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 2 shifts by 4 and x = 3 by
        // 0.
        int shift = 8 - bits * (x % perByte + 1);
        out[x] = palette[(row[x / perByte] >> shift) & mask];
    }
}

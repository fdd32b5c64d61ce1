/*
 * Reads a file's colour table into one of 256 entries and turns rows of packed indices into
 * colours through it. Pixels are looked up with no check on the index, since one of at most 8 bits
 * cannot pass the 256 entries.
 */
#include "palette.h"

Palette ReadPalette(ByteSpan file, const BmpLayout& layout) {
    Palette palette{};
    // The layout must hold no more than 256 entries, all inside the file.
    for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
        const std::uint8_t* entry = file.data() + layout.paletteAt + i * layout.entrySize;
        palette[i] = std::uint32_t(entry[2]) << 16 | std::uint32_t(entry[1]) << 8 | entry[0];
    }
    return palette;
}

namespace {

// Whole bytes of `8 / Bits` pixels each, then the pixels of the last byte.
template <int Bits>
void UnpackPacked(const std::uint8_t* row, int width, const Palette& palette, std::uint32_t* out) {
    constexpr int kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    int whole = width / kPerByte;
    // At 4 bits, p = 0 shifts by 4 for the high half and p = 1 by 0 for the low.
    for (int i = 0; i < whole; ++i, out += kPerByte)
        for (int p = 0; p < kPerByte; ++p)
            out[p] = palette[(row[i] >> (8 - Bits * (p + 1))) & kMask];
    // When the width fills whole bytes this reads nothing, so row[whole] may lie past the row.
    for (int p = 0; p < width % kPerByte; ++p)
        out[p] = palette[(row[whole] >> (8 - Bits * (p + 1))) & kMask];
}

}  // namespace

void UnpackIndexedRow(const std::uint8_t* row, int bits, int width, const Palette& palette, std::uint32_t* out) {
    switch (bits) {
        case 1: return UnpackPacked<1>(row, width, palette, out);
        case 2: return UnpackPacked<2>(row, width, palette, out);
        case 4: return UnpackPacked<4>(row, width, palette, out);
        default:
            for (int x = 0; x < width; ++x)
                out[x] = palette[row[x]];
    }
}

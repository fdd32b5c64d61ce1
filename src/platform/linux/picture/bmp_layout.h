// What the headers of a BMP file say, read without trusting them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t kFileHeaderSize = 14;

enum BmpCompression : std::uint32_t { kUncompressed = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

struct BmpLayout {
    std::size_t infoAt = 0;         // the info header, just after the "BM" file header
    std::uint32_t infoSize = 0;     // 12 (OS/2 1.x), 16..64 (OS/2 2.x, 40 also Windows), 108, 124
    int width = 0;
    int height = 0;                 // rows, whichever way they run
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;  // kUncompressed where the header has no such field
    std::uint32_t bitsOffset = 0;   // from the start of the whole file
    std::size_t tableSize = 0;      // bit-field masks and palette after the info header
};

// Reads the "BM" file header at `headerAt` (0 for a plain file; later for a
// member of a bitmap array) and the info header after it. False for anything
// we do not show: unknown header sizes and compressions (OS/2's Huffman 1D and
// RLE24 among them), pictures beyond limits.h, headers or colour tables cut off.
bool ReadBmpLayout(ByteSpan file, std::size_t headerAt, BmpLayout* layout);

// Whether the file holds every row its headers promise: the full pixel array,
// or a run-length stream that reaches its end. A cut-off file is refused
// rather than shown in part.
bool BmpBitsComplete(ByteSpan file, const BmpLayout& layout);

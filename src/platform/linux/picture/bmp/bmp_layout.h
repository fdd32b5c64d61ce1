// What the headers of a BMP file say, read without trusting them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t kFileHeaderSize = 14;

// How the pixel bits are stored. The same compression number means
// different things to Windows and OS/2 2.x (3: bit fields or Huffman 1D; 4:
// JPEG or RLE24), so the header's number is read into one of these.
enum class BmpCoding { kIndexed, kDirect, kRle8, kRle4, kRle24, kHuffman1d, kJpeg, kPng };

// Bit masks of the red, green and blue channels of 16- and 32-bit pixels;
// a zero mask is a channel the pixels lack.
struct BmpMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
};

struct BmpLayout {
    std::size_t infoAt = 0;      // the info header, just after the "BM" file header
    std::uint32_t infoSize = 0;  // 12 (OS/2 1.x), 16..64 (OS/2 2.x, 40 also Windows), 108, 124
    int width = 0;
    int height = 0;  // rows, whichever way they run
    bool topDown = false;
    int bitsPerPixel = 0;
    BmpCoding coding = BmpCoding::kIndexed;
    BmpMasks masks;                  // 16 and 32 bits per pixel
    std::uint32_t bitsOffset = 0;    // from the start of the whole file
    std::uint32_t imageSize = 0;     // the header's size of the bits; 0 when not given
    std::size_t tableSize = 0;       // bit-field masks and palette after the info header
    std::size_t paletteAt = 0;       // from the start of the whole file
    std::size_t paletteEntries = 0;  // at most what the bits can index
    std::size_t entrySize = 4;       // 3 for OS/2 1.x
    std::size_t profileAt = 0;       // an embedded colour profile, from the start of the whole file
    std::size_t profileSize = 0;     // 0: none, or only linked (a linked one is never opened)
    std::uint32_t intent = 0;        // the rendering intent the profile is for
};

// Reads the "BM" file header at `headerAt` (0 for a plain file; later for a
// member of a bitmap array) and the info header after it. False for anything
// we do not show: unknown header sizes, compressions or bit counts, pictures
// beyond picture_limits.h, headers or colour tables cut off.
bool ReadBmpLayout(ByteSpan file, std::size_t headerAt, BmpLayout* layout);

// Bytes of one stored row of uncompressed pixels, padded to four.
std::size_t BmpRowBytes(const BmpLayout& layout);

// Whether the file holds every row its headers promise: the full pixel array,
// or a run-length stream that reaches its end. A cut-off file is refused
// rather than shown in part. (A Huffman 1D stream or an embedded picture is
// found cut off only as it is decoded.)
bool BmpBitsComplete(ByteSpan file, const BmpLayout& layout);

// Whether the stored rows are the picture's pixels as they are, ready to be
// handed out where they lie: uncompressed 24-bit, or 32-bit of 8-bit
// channels, with no colour profile.
bool BmpRowsInPlace(const BmpLayout& layout);

// Reads the headers of a file of `fileSize` bytes from its first bytes,
// `head` (the headers of rows in place need at most kPlainHeadSize), for a
// picture whose rows are in place and all within the file; false for any
// other, and for one that names an embedded colour profile, wherever it lies.
inline constexpr std::size_t kPlainHeadSize = 256;
bool ReadPlainBmpLayout(ByteSpan head, std::uint64_t fileSize, BmpLayout* layout);

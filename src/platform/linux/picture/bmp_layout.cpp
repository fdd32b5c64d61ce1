/*
 * Reads a BMP's headers into a layout, and checks separately that its pixel data is all there.
 * ReadBmpLayout checks the signature and the header's size before a reader for that kind of header
 * takes the picture's size, depth and colour table size. Compression and the table's place in the
 * file are checked last, as they depend on those fields. BmpBitsComplete works from a layout that
 * has passed these checks.
 */
#include "bmp_layout.h"

#include "byte_reader.h"
#include "picture_limits.h"

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::size_t kCoreEntrySize = 3;
constexpr std::size_t kEntrySize = 4;
constexpr std::size_t kMaskFieldsSize = 12;

bool IsKnownInfoSize(std::uint32_t size) {
    return size == kCoreHeaderSize || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

// The sizes Windows writes; only these carry bit fields or top-down rows.
bool IsWindowsInfoSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool CompressionFits(const BmpLayout& layout) {
    int bits = layout.bitsPerPixel;
    switch (layout.compression) {
        case kUncompressed: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case kRle8: return bits == 8;
        case kRle4: return bits == 4;
        case kBitFields: return (bits == 16 || bits == 32) && IsWindowsInfoSize(layout.infoSize);
        default: return false;  // OS/2 Huffman 1D and RLE24, embedded JPEG or PNG
    }
}

bool ReadCoreHeader(ByteSpan file, BmpLayout* layout) {
    std::size_t at = layout->infoAt;
    layout->width = ReadU16(file, at + 4);
    layout->height = ReadU16(file, at + 6);
    layout->bitsPerPixel = ReadU16(file, at + 10);
    // The test also bounds the shift, as the file may give any 16-bit depth. A depth of 8 makes
    // 256 * 3 = 768 bytes; depths such as 3 are refused later by CompressionFits.
    if (layout->bitsPerPixel <= 8) layout->tableSize = (std::size_t{1} << layout->bitsPerPixel) * kCoreEntrySize;
    return PictureSizeAllowed(layout->width, layout->height);
}

bool ReadInfoHeader(ByteSpan file, BmpLayout* layout) {
    std::size_t at = layout->infoAt;
    // In 64 bits, even the lowest 32-bit height can be negated without overflow.
    std::int64_t width = ReadS32(file, at + 4);
    std::int64_t height = ReadS32(file, at + 8);
    // With other header sizes a negative height stays negative, and the size check refuses it.
    if (height < 0 && IsWindowsInfoSize(layout->infoSize)) height = -height;  // rows top-down
    if (!PictureSizeAllowed(width, height)) return false;
    layout->width = static_cast<int>(width);
    layout->height = static_cast<int>(height);
    layout->bitsPerPixel = ReadU16(file, at + 14);
    // Headers may stop early: this field ends at byte 20 and the colour count at 36, so each is
    // read only if the header reaches that far.
    if (layout->infoSize >= 20) layout->compression = ReadU32(file, at + 16);
    std::uint32_t coloursUsed = layout->infoSize >= 36 ? ReadU32(file, at + 32) : 0;
    // Here the three colour masks follow the header and are counted as its table; the longer
    // Windows headers hold them inside.
    if (layout->compression == kBitFields && layout->infoSize == 40) layout->tableSize = kMaskFieldsSize;
    if (layout->bitsPerPixel <= 8) {
        std::uint32_t entries = std::uint32_t{1} << layout->bitsPerPixel;
        // A count of 0 means a full table: at 4 bits that is 16 entries or 64 bytes, while 17 is
        // refused.
        if (coloursUsed > entries) return false;
        layout->tableSize = (coloursUsed ? coloursUsed : entries) * kEntrySize;
    }
    return true;
}

std::size_t RowBytes(const BmpLayout& layout) {
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
    return (static_cast<std::size_t>(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
}

// Walks the records of a run-length stream without drawing them.
bool RleStreamComplete(ByteSpan bits, const BmpLayout& layout) {
    std::size_t at = 0;
    std::int64_t row = 0;
    // Enough rows will do, with or without an end mark.
    while (row < layout.height) {
        if (!Fits(bits, at, 2)) return false;
        std::uint8_t count = bits[at];
        std::uint8_t code = bits[at + 1];
        at += 2;
        if (count != 0) continue;  // a run of one colour
        if (code == 0) {
            ++row;  // end of line
        } else if (code == 1) {
            return true;  // end of bitmap
        } else if (code == 2) {
            if (!Fits(bits, at, 2)) return false;
            row += bits[at + 1];  // delta
            at += 2;
        } else {
            // Five pixels take 5 bytes at 8 bits, or 3 at 4 bits, and move on by 6 or 4. A step
            // past the end is caught by the next check.
            std::size_t bytes = layout.bitsPerPixel == 8 ? code : (code + 1u) / 2;
            at += bytes + bytes % 2;  // absolute pixels, padded to 16 bits
        }
    }
    return true;
}

}  // namespace

bool ReadBmpLayout(ByteSpan file, std::size_t headerAt, BmpLayout* layout) {
    *layout = BmpLayout{};
    layout->infoAt = headerAt + kFileHeaderSize;
    // The 4 bytes more are the info header's size field, read before that size is known.
    if (!Fits(file, headerAt, kFileHeaderSize + 4) || file[headerAt] != 'B' || file[headerAt + 1] != 'M')
        return false;
    layout->bitsOffset = ReadU32(file, headerAt + 10);
    layout->infoSize = ReadU32(file, layout->infoAt);
    if (!IsKnownInfoSize(layout->infoSize) || !Fits(file, layout->infoAt, layout->infoSize)) return false;
    bool sizeRead = layout->infoSize == kCoreHeaderSize ? ReadCoreHeader(file, layout) : ReadInfoHeader(file, layout);
    return sizeRead && CompressionFits(*layout) && Fits(file, layout->infoAt + layout->infoSize, layout->tableSize);
}

bool BmpBitsComplete(ByteSpan file, const BmpLayout& layout) {
    // This must come first, as subspan needs an offset within the file.
    if (layout.bitsOffset > file.size()) return false;
    if (layout.compression == kRle8 || layout.compression == kRle4)
        return RleStreamComplete(file.subspan(layout.bitsOffset), layout);
    return Fits(file, layout.bitsOffset, RowBytes(layout) * layout.height);
}

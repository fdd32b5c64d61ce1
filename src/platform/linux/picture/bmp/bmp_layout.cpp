/*
 * Reads BMP headers into a BmpLayout and checks them against the bytes at hand. ReadBmpLayout
 * settles the header size first, since it decides where the other fields lie and whether a
 * compression number is read the Windows or the OS/2 way; then come size, coding, masks, profile
 * and last the palette, whose place depends on the masks. BmpBitsComplete checks the pixel data
 * separately, from a layout that was read successfully. ReadPlainBmpLayout does both from the head
 * of a file alone, for rows that need no decoding.
 */
#include "bmp_layout.h"

#include <algorithm>
#include <bit>

#include "byte_reader.h"
#include "picture_limits.h"
#include "rle.h"

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kV5HeaderSize = 124;
constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'; a linked one ('LINK') names a file

// The header's compression numbers; 3 and 4 mean one thing to Windows and
// another to OS/2 2.x.
enum Compression : std::uint32_t {
    kNone = 0,
    kRle8 = 1,
    kRle4 = 2,
    kFields = 3,       // OS/2: Huffman 1D
    kJpegOrRle24 = 4,  // OS/2: RLE24
    kPng = 5,
    kAlphaFields = 6,
};

bool IsKnownInfoSize(std::uint32_t size) {
    return size == kCoreHeaderSize || (size >= 16 && size <= 64) || size == 108 || size == kV5HeaderSize;
}

// The sizes Windows writes; only these carry bit fields, top-down rows or
// embedded pictures. Any other size from 16 to 64 is OS/2 2.x.
bool IsWindowsInfoSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == kV5HeaderSize;
}

// Size 40 passes here and in IsWindowsInfoSize, so for such a header the bit count decides:
// compression 3 is bit fields at 16 or 32 bits and Huffman at 1.
bool IsOs2Info2Size(std::uint32_t size) {
    return size >= 16 && size <= 64 && size != 52 && size != 56;
}

bool UncompressedBitsKnown(int bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

// The coding a header's compression number means at its bit count and size.
bool CodingOf(std::uint32_t compression, int bits, std::uint32_t infoSize, BmpCoding* coding) {
    // The coding is stored even when the answer is false, so it means something only after true.
    bool windows = IsWindowsInfoSize(infoSize), os2 = IsOs2Info2Size(infoSize);
    bool fieldBits = bits == 16 || bits == 32;
    switch (compression) {
        case kNone:
            *coding = bits <= 8 ? BmpCoding::kIndexed : BmpCoding::kDirect;
            return UncompressedBitsKnown(bits) && (bits != 64 || windows);
        case kRle8: *coding = BmpCoding::kRle8; return bits == 8;
        case kRle4: *coding = BmpCoding::kRle4; return bits == 4;
        case kFields:
            *coding = bits == 1 ? BmpCoding::kHuffman1d : BmpCoding::kDirect;
            return (fieldBits && windows) || (bits == 1 && os2);
        case kJpegOrRle24:
            *coding = bits == 24 ? BmpCoding::kRle24 : BmpCoding::kJpeg;
            return (bits == 24 && os2) || (bits == 0 && windows);
        case kPng: *coding = BmpCoding::kPng; return bits == 0 && windows;
        case kAlphaFields: *coding = BmpCoding::kDirect; return fieldBits && windows;
        default: return false;
    }
}

BmpMasks DefaultMasks(int bits) {
    if (bits == 16)
        return {0x7C00, 0x03E0, 0x001F};
    return {0xFF0000, 0x00FF00, 0x0000FF};
}

bool Contiguous(std::uint32_t mask) {
    // A mask without gaps shifts down to all ones, and adding one then shares no bit with it:
    // 0x03E0 gives 0x1F & 0x20 = 0. A mask with a gap, 0x0500, gives 5 & 6 = 4 and is refused. A
    // zero mask passes, as an absent channel.
    std::uint32_t shifted = mask ? mask >> std::countr_zero(mask) : 0;
    return (shifted & (shifted + 1)) == 0;
}

// Red, green and blue masks inside the header from 52 bytes on, else after
// a 40-byte one, where compression 6 adds an alpha mask (never used: alpha
// is dropped).
bool ReadMasks(ByteSpan file, std::uint32_t compression, BmpLayout* layout, std::size_t* maskBytes) {
    std::size_t at = layout->infoAt + 40;
    *maskBytes = layout->infoSize != 40 ? 0 : compression == kAlphaFields ? 16 : 12;
    if (!Fits(file, at, 12) || !Fits(file, at, *maskBytes))
        return false;
    layout->masks = {ReadU32(file, at), ReadU32(file, at + 4), ReadU32(file, at + 8)};
    const BmpMasks& m = layout->masks;
    return Contiguous(m.red) && Contiguous(m.green) && Contiguous(m.blue);
}

// Entries the bits can index, no more than the header declares nor than lie
// before the pixels (OS/2 1.x files with shorter palettes say so only there).
bool ReadPalette(ByteSpan file, std::uint32_t declared, BmpLayout* layout) {
    // HasPalette has limited the bit count to 1..8 before this runs, so the shift gives 2 to 256
    // entries.
    std::size_t indexable = std::size_t{1} << layout->bitsPerPixel;
    std::size_t entries = declared ? std::min<std::size_t>(declared, indexable) : indexable;
    // The test keeps the unsigned subtraction from wrapping. In an OS/2 1.x file with its palette
    // at 26 and bits at 74, (74 - 26) / 3 leaves 16 entries, even at 8 bits per pixel.
    if (layout->bitsOffset >= layout->paletteAt)
        entries = std::min(entries, (layout->bitsOffset - layout->paletteAt) / layout->entrySize);
    layout->paletteEntries = entries;
    // Added to, not set: ReadInfoHeader may have counted mask bytes here already.
    layout->tableSize += entries * layout->entrySize;
    return entries > 0 && Fits(file, layout->paletteAt, entries * layout->entrySize);
}

void ReadProfile(ByteSpan file, BmpLayout* layout) {
    std::size_t at = layout->infoAt;
    if (layout->infoSize != kV5HeaderSize || ReadU32(file, at + 56) != kEmbeddedProfile)
        return;
    // The profile's offset counts from the info header, not from the start of the file.
    std::size_t profileAt = at + ReadU32(file, at + 112), size = ReadU32(file, at + 116);
    if (!Fits(file, profileAt, size))
        return;  // shown as if sRGB
    layout->profileAt = profileAt;
    layout->profileSize = size;
    layout->intent = ReadU32(file, at + 108);
}

bool ReadCoreHeader(ByteSpan file, BmpLayout* layout) {
    std::size_t at = layout->infoAt;
    layout->width = ReadU16(file, at + 4);
    layout->height = ReadU16(file, at + 6);
    layout->bitsPerPixel = ReadU16(file, at + 10);
    layout->entrySize = 3;
    return PictureSizeAllowed(layout->width, layout->height) &&
           CodingOf(kNone, layout->bitsPerPixel, layout->infoSize, &layout->coding);
}

bool ReadInfoSize(ByteSpan file, BmpLayout* layout) {
    // Held in 64 bits so that the lowest 32-bit height, -2147483648, can be negated without
    // overflow.
    std::int64_t width = ReadS32(file, layout->infoAt + 4);
    std::int64_t height = ReadS32(file, layout->infoAt + 8);
    // A negative height in an OS/2 header is not flipped and goes to PictureSizeAllowed as it is.
    layout->topDown = height < 0 && IsWindowsInfoSize(layout->infoSize);
    if (layout->topDown)
        height = -height;
    if (!PictureSizeAllowed(width, height))
        return false;
    layout->width = static_cast<int>(width);
    layout->height = static_cast<int>(height);
    return true;
}

// Fields a short OS/2 2.x header stops before count as zero.
std::uint32_t FieldOrZero(ByteSpan file, const BmpLayout& layout, std::size_t offset) {
    // A 16-byte header ends right before the compression field at offset 16, so it reads as
    // uncompressed.
    return layout.infoSize >= offset + 4 ? ReadU32(file, layout.infoAt + offset) : 0;
}

bool ReadInfoHeader(ByteSpan file, BmpLayout* layout) {
    if (!ReadInfoSize(file, layout))
        return false;
    layout->bitsPerPixel = ReadU16(file, layout->infoAt + 14);
    std::uint32_t compression = FieldOrZero(file, *layout, 16);
    layout->imageSize = FieldOrZero(file, *layout, 20);
    if (!CodingOf(compression, layout->bitsPerPixel, layout->infoSize, &layout->coding))
        return false;
    // Counts embedded JPEG and PNG as well as run-length and Huffman data.
    bool compressedRows = layout->coding != BmpCoding::kIndexed && layout->coding != BmpCoding::kDirect;
    if (layout->topDown && compressedRows)
        return false;  // compressed bits run bottom-up only
    std::size_t maskBytes = 0;
    // Compression 3 at 1 bit is Huffman, not direct, and so has no masks to read.
    bool direct = layout->coding == BmpCoding::kDirect;
    bool fields = compression == kFields || compression == kAlphaFields;
    if (direct && fields && !ReadMasks(file, compression, layout, &maskBytes))
        return false;
    if (direct && !fields)
        layout->masks = DefaultMasks(layout->bitsPerPixel);
    layout->tableSize = maskBytes;
    layout->paletteAt = layout->infoAt + layout->infoSize + maskBytes;
    ReadProfile(file, layout);
    return true;
}

bool HasPalette(const BmpLayout& layout) {
    return layout.bitsPerPixel > 0 && layout.bitsPerPixel <= 8;
}

}  // namespace

bool ReadBmpLayout(ByteSpan file, std::size_t headerAt, BmpLayout* layout) {
    *layout = BmpLayout{};
    layout->infoAt = headerAt + kFileHeaderSize;
    if (!Fits(file, headerAt, kFileHeaderSize + 4) || file[headerAt] != 'B' || file[headerAt + 1] != 'M')
        return false;
    layout->bitsOffset = ReadU32(file, headerAt + 10);
    layout->infoSize = ReadU32(file, layout->infoAt);
    if (!IsKnownInfoSize(layout->infoSize) || !Fits(file, layout->infoAt, layout->infoSize))
        return false;
    // Right for the 12-byte header; ReadInfoHeader moves it past any masks that follow a longer
    // one.
    layout->paletteAt = layout->infoAt + layout->infoSize;
    bool core = layout->infoSize == kCoreHeaderSize;
    if (!(core ? ReadCoreHeader(file, layout) : ReadInfoHeader(file, layout)))
        return false;
    // The 12-byte header has no colour count, so 0 is passed and the palette is as long as the
    // bits can index, unless the pixels start sooner.
    return !HasPalette(*layout) || ReadPalette(file, core ? 0 : FieldOrZero(file, *layout, 32), layout);
}

std::size_t BmpRowBytes(const BmpLayout& layout) {
    // Rounds the bits up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so 4 units or 16
    // bytes.
    return (static_cast<std::size_t>(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
}

bool BmpBitsComplete(ByteSpan file, const BmpLayout& layout) {
    // Must come first, as subspan needs an offset within the file.
    if (layout.bitsOffset >= file.size())
        return false;
    ByteSpan bits = file.subspan(layout.bitsOffset);
    switch (layout.coding) {
        case BmpCoding::kRle8:
        case BmpCoding::kRle4:
        case BmpCoding::kRle24: return RleStreamComplete(bits, layout);
        case BmpCoding::kHuffman1d: return true;
        case BmpCoding::kJpeg:
        // A size of 0, meaning not given, passes here, and the cut is left for the decoder to
        // find.
        case BmpCoding::kPng: return layout.imageSize <= bits.size();
        default: return Fits(file, layout.bitsOffset, BmpRowBytes(layout) * layout.height);
    }
}

namespace {

bool IsEightBitChannels(const BmpMasks& masks) {
    return masks.red == 0xFF0000 && masks.green == 0x00FF00 && masks.blue == 0x0000FF;
}

// The profile itself may lie past the head, where ReadBmpLayout would not
// see it; a picture that names one goes the way of every profiled picture.
bool NamesEmbeddedProfile(ByteSpan head, const BmpLayout& layout) {
    // Reading at 56 stays in bounds because ReadBmpLayout has already found the whole 124-byte
    // header in the head.
    return layout.infoSize == kV5HeaderSize && ReadU32(head, layout.infoAt + 56) == kEmbeddedProfile;
}

}  // namespace

bool BmpRowsInPlace(const BmpLayout& layout) {
    bool direct = layout.coding == BmpCoding::kDirect && layout.profileSize == 0;
    return direct && (layout.bitsPerPixel == 24 || (layout.bitsPerPixel == 32 && IsEightBitChannels(layout.masks)));
}

bool ReadPlainBmpLayout(ByteSpan head, std::uint64_t fileSize, BmpLayout* layout) {
    if (!ReadBmpLayout(head, 0, layout) || !BmpRowsInPlace(*layout) || NamesEmbeddedProfile(head, *layout))
        return false;
    // The bits may start beyond the head, so they are measured against the file's size. Comparing
    // the offset first keeps the subtraction from wrapping.
    return layout->bitsOffset < fileSize && BmpRowBytes(*layout) * layout->height <= fileSize - layout->bitsOffset;
}

/*
 * Builds BMP files and OS/2 bitmap arrays in memory from an image and a Format that chooses the
 * header, depth, compression, palette, gap and profile. EncodeParts is the common path: it checks
 * the combination, collects the palette, encodes the pixels and only then builds the header, which
 * has to state sizes known by then. WriteBmp and WriteBitmapArray put the file headers in front
 * and work out the offsets. ExpectedPixels gives the picture that should come back after a loss of
 * colour bits or skipped pixels. A combination that the checks refuse throws
 * std::invalid_argument.
 */
#include "bmpwriter.h"

#include <algorithm>
#include <stdexcept>

#include "bytes.h"
#include "pixels.h"

namespace bmpwriter {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
// The array header is 'BA', two 32-bit fields and two 16-bit ones: 2 + 4 + 4 + 2 + 2 = 14. The
// file header has the same size from 'BM' and three 32-bit fields.
constexpr std::size_t kArrayHeaderSize = 14;
constexpr std::uint32_t kSrgb = 0x73524742;      // 'sRGB'
constexpr std::uint32_t kEmbedded = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kLinked = 0x4C494E4B;    // 'LINK'
constexpr std::uint32_t kIntentImages = 4;
// Position of the profile offset, counted from the start of the info header: 40 bytes of common
// fields, 16 of masks, 4 of colour space, 48 of endpoints and gamma, 4 of intent. EncodeParts
// patches it, so it must move with any change in PutWindowsExtension.
constexpr std::size_t kProfileDataField = 112;
// Not zero, so a reader that takes the bits to begin right after the palette, instead of at the
// stated offset, gets visibly different data.
constexpr std::uint8_t kGapFill = 0xEE;

// Info header, masks, palette and gap, then the pixel bits, then a V5 profile.
struct Parts {
    // Excludes the 14-byte file header, which the callers add, so positions in it count from the
    // info header.
    Bytes header;
    Bytes bits;
    Bytes profile;
};

bool IsRle(const Format& format) {
    return format.compression == Compression::Rle8 || format.compression == Compression::Rle4 ||
           format.compression == Compression::Rle24;
}

bool IsEmbedded(const Format& format) {
    return format.compression == Compression::Jpeg || format.compression == Compression::Png;
}

bool HasFields(const Format& format) {
    return format.compression == Compression::BitFields || format.compression == Compression::AlphaBitFields;
}

// An embedded profile wins over a linked one. A linked profile is stored as its file name with a
// closing zero, so a name of 5 characters gives 6 bytes. Empty means no profile.
Bytes ProfileBytes(const Format& format) {
    if (!format.profile.empty())
        return format.profile;
    if (format.linkedProfile.empty())
        return {};
    Bytes name(format.linkedProfile.begin(), format.linkedProfile.end());
    name.push_back(0);
    return name;
}

bool IsWindows(const Format& format) {
    return format.header == Header::Windows || format.header == Header::WindowsV4 || format.header == Header::WindowsV5;
}

// The size covers the info header alone, without the masks that can follow a 40-byte one and
// without the palette. The OS/2 2.x header has no fixed size and takes it from the format.
std::size_t InfoHeaderSize(const Format& format) {
    switch (format.header) {
        case Header::Os2Core: return 12;
        case Header::Os2Info2: return static_cast<std::size_t>(format.headerSize);
        case Header::Windows: return 40;
        case Header::WindowsV4: return 108;
        case Header::WindowsV5: return 124;
    }
    return 0;
}

void Require(bool condition, const char* what) {
    if (!condition)
        throw std::invalid_argument(what);
}

// 16, 32 and 64 bits need a Windows header, and 0 bits are only for a wrapped JPEG or PNG, which
// states its own depth. Most lines below read as "if this compression, then these bits", since the
// first half passes for any other compression.
void CheckBits(const Format& format) {
    int bits = format.bitsPerPixel;
    bool direct16or32 = bits == 16 || bits == 32;
    Require(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24 ||
                ((direct16or32 || bits == 64) && IsWindows(format)) || (bits == 0 && IsEmbedded(format)),
            "bits per pixel");
    Require(format.compression != Compression::Rle8 || bits == 8, "RLE8 needs 8 bits");
    Require(format.compression != Compression::Rle4 || bits == 4, "RLE4 needs 4 bits");
    Require(format.compression != Compression::Rle24 || (bits == 24 && format.header == Header::Os2Info2),
            "RLE24 needs 24 bits and an OS/2 2.x header");
    Require(format.compression != Compression::Huffman1d || (bits == 1 && format.header == Header::Os2Info2),
            "Huffman 1D needs 1 bit and an OS/2 2.x header");
    Require(!HasFields(format) || (direct16or32 && IsWindows(format)), "bit fields");
    Require(!IsEmbedded(format) ||
                (bits == 0 && (format.header == Header::WindowsV4 || format.header == Header::WindowsV5)),
            "a wrapped picture needs no bit count and a V4 or V5 header");
}

// Runs before any encoding, so the later functions can rely on these rules and do not check them
// again. The signs of width and height are tested before the cast, which would turn a negative
// width into a huge one.
void CheckFormat(const Image& image, const Format& format) {
    Require(image.width > 0 && image.height > 0 &&
                image.pixels.size() == static_cast<std::size_t>(image.width) * image.height,
            "image size");
    CheckBits(format);
    Require(format.header != Header::Os2Info2 || (format.headerSize >= 16 && format.headerSize <= 64),
            "OS/2 2.x header size");
    // The OS/2 1.x header keeps width and height in 16 bits each and has no field for a
    // compression.
    Require(format.header != Header::Os2Core ||
                (format.compression == Compression::None && image.width <= 0xFFFF && image.height <= 0xFFFF),
            "OS/2 1.x header");
    // The compression field takes bytes 16 to 19 of the header, so a header shorter than 20 bytes
    // cannot name one.
    Require(format.compression == Compression::None || format.header != Header::Os2Info2 || format.headerSize >= 20,
            "header too short for a compression");
    Require(!format.topDown || (IsWindows(format) && !IsRle(format) && !IsEmbedded(format)), "top-down rows");
    Require(!format.rleSkipped || IsRle(format), "skipped pixels need RLE");
    // Only a V5 header has the fields for a profile's place and size, and EncodeParts writes at
    // their position without looking at the header type.
    Require(ProfileBytes(format).empty() || format.header == Header::WindowsV5, "profiles need a V5 header");
}

// Codes 3 and 4 mean different things by header: bit fields or JPEG under Windows, Huffman 1D or
// RLE24 under OS/2 2.x. CheckBits ties each of these to its own kind of header, which keeps the
// code unambiguous.
std::uint32_t CompressionCode(const Format& format) {
    switch (format.compression) {
        case Compression::None: return 0;
        case Compression::Rle8: return 1;
        case Compression::Rle4: return 2;
        case Compression::BitFields: return 3;
        case Compression::Rle24: return 4;
        case Compression::Huffman1d: return 3;
        case Compression::AlphaBitFields: return 6;
        case Compression::Jpeg: return 4;
        case Compression::Png: return 5;
    }
    return 0;
}

// Palette entries written: what the header can say it holds.
std::size_t PaletteEntries(const Format& format, std::size_t used) {
    // An explicit count is taken as it is, even above 8 bits, where a palette is only a hint.
    // EncodeParts refuses one smaller than the number of colours in use.
    if (format.paletteEntries > 0)
        return static_cast<std::size_t>(format.paletteEntries);
    if (format.bitsPerPixel > 8 || format.bitsPerPixel == 0)
        return 0;
    // The colour count ends at byte 36, so a shorter header cannot state it and readers assume a
    // full palette. Three colours at 4 bits give 3 entries with a 40-byte header, but 16 with a
    // 16-byte or OS/2 1.x one.
    bool saysCount = format.header != Header::Os2Core && InfoHeaderSize(format) >= 36;
    return saysCount && used > 0 ? used : std::size_t{1} << format.bitsPerPixel;
}

void PutCoreHeader(Bytes& out, const Image& image, const Format& format) {
    Put32(out, 12);
    Put16(out, image.width);
    Put16(out, image.height);
    Put16(out, 1);
    Put16(out, format.bitsPerPixel);
}

// The 40-byte field set Windows and OS/2 2.x share.
void PutCommonFields(Bytes& out, const Image& image, const Format& format, std::size_t bitsSize,
                     std::size_t paletteEntries) {
    Put32(out, static_cast<std::uint32_t>(InfoHeaderSize(format)));
    Put32(out, image.width);
    // Top-down rows are marked by a negative height in two's complement: 2 rows become 0xFFFFFFFE.
    Put32(out, format.topDown ? static_cast<std::uint32_t>(-image.height) : image.height);
    Put16(out, 1);
    Put16(out, format.bitsPerPixel);
    Put32(out, CompressionCode(format));
    Put32(out, static_cast<std::uint32_t>(bitsSize));
    // The unit is pixels per metre: 72 / 0.0254 is about 2835.
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    // A count of 0 is read as the full palette for the depth, so 256 entries at 8 bits are written
    // as 0 and 255 as 255.
    bool fullPalette = format.bitsPerPixel <= 8 && paletteEntries == (std::size_t{1} << format.bitsPerPixel);
    Put32(out, fullPalette ? 0 : static_cast<std::uint32_t>(paletteEntries));
    Put32(out, 0);
}

std::uint32_t ColourSpace(const Format& format) {
    if (!format.profile.empty())
        return kEmbedded;
    return format.linkedProfile.empty() ? kSrgb : kLinked;
}

// The profile's place is filled in once the bits' size is known.
void PutWindowsExtension(Bytes& out, const Format& format) {
    // V4 and V5 headers have room for the masks whether they apply or not, so the fields are
    // always written, as zero without bit fields.
    for (std::uint32_t mask : {format.masks.red, format.masks.green, format.masks.blue, format.masks.alpha})
        Put32(out, HasFields(format) ? mask : 0);
    Put32(out, ColourSpace(format));
    out.resize(out.size() + 36 + 12);  // endpoints and gamma, unused with sRGB and profiles
    if (format.header == Header::WindowsV5) {
        Put32(out, kIntentImages);
        // Placeholder for the profile's offset, at kProfileDataField. It stays 0 when there is no
        // profile.
        Put32(out, 0);
        Put32(out, static_cast<std::uint32_t>(ProfileBytes(format).size()));
        Put32(out, 0);  // reserved
    }
}

Bytes InfoHeader(const Image& image, const Format& format, std::size_t bitsSize, std::size_t paletteEntries) {
    Bytes out;
    if (format.header == Header::Os2Core) {
        PutCoreHeader(out, image, format);
        return out;
    }
    PutCommonFields(out, image, format, bitsSize, paletteEntries);
    // The common fields come to 40 bytes whatever size they state. A size of 16 keeps everything
    // up to the bit count, and 64 adds 24 zero bytes.
    if (format.header == Header::Os2Info2)
        out.resize(InfoHeaderSize(format));  // zero or cut
    // A 40-byte header has no mask fields, so the masks follow it and are not part of its stated
    // size: 12 bytes, or 16 with alpha. V4 and V5 headers carry them inside.
    if (format.header == Header::Windows && HasFields(format))
        for (std::uint32_t mask : {format.masks.red, format.masks.green, format.masks.blue})
            Put32(out, mask);
    if (format.header == Header::Windows && format.compression == Compression::AlphaBitFields)
        Put32(out, format.masks.alpha);
    if (format.header == Header::WindowsV4 || format.header == Header::WindowsV5)
        PutWindowsExtension(out, format);
    return out;
}

// The palette is a copy, so resizing it here leaves the caller's alone; entries beyond the colours
// in use become black. Bytes go out lowest first, so 0x123456 is written as 56 34 12, with a
// fourth zero byte except under OS/2 1.x.
void PutPalette(Bytes& out, std::vector<std::uint32_t> palette, std::size_t entries, const Format& format) {
    palette.resize(entries);
    for (std::uint32_t colour : palette) {
        out.insert(out.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                               static_cast<std::uint8_t>(colour >> 16)});
        if (format.header != Header::Os2Core)
            out.push_back(0);
    }
}

Parts EncodeParts(const Image& image, const Format& format) {
    CheckFormat(image, format);
    std::vector<std::uint32_t> palette;
    if (format.bitsPerPixel > 0 && format.bitsPerPixel <= 8)
        palette = CollectPalette(image, format);
    Parts parts;
    // The pixels come before the header because the header states their encoded size.
    parts.bits = EncodePixels(image, format, palette);
    std::size_t entries = PaletteEntries(format, palette.size());
    parts.header = InfoHeader(image, format, parts.bits.size(), entries);
    // Without this check PutPalette would cut the palette short and pixels could refer to entries
    // that are gone.
    Require(entries >= palette.size(), "fewer palette entries than colours");
    PutPalette(parts.header, palette, entries, format);
    // The gap counts as part of the header, so the offsets computed from its size already step
    // over it.
    parts.header.resize(parts.header.size() + format.gapBytes, kGapFill);
    parts.profile = ProfileBytes(format);
    if (!parts.profile.empty()) {
        Bytes field;
        // The profile offset counts from the info header, not from the start of the file. With a
        // 124-byte header, no palette or gap and 16 bytes of bits it is 140, while the profile
        // stands at byte 154 of the file.
        Put32(field, static_cast<std::uint32_t>(parts.header.size() + parts.bits.size()));
        std::copy(field.begin(), field.end(), parts.header.begin() + kProfileDataField);
    }
    return parts;
}

void PutFileHeader(Bytes& out, std::uint32_t size, std::uint32_t bitsOffset) {
    out.insert(out.end(), {'B', 'M'});
    Put32(out, size);
    Put32(out, 0);  // hot spot
    Put32(out, bitsOffset);
}

}  // namespace

// The offset of the bits takes in everything in front of them: a 24-bit picture with a 40-byte
// header and no gap has them at 14 + 40 = 54.
std::vector<std::uint8_t> WriteBmp(const Image& image, const Format& format) {
    Parts parts = EncodeParts(image, format);
    std::size_t bitsOffset = kFileHeaderSize + parts.header.size();
    Bytes out;
    PutFileHeader(out, static_cast<std::uint32_t>(bitsOffset + parts.bits.size() + parts.profile.size()),
                  static_cast<std::uint32_t>(bitsOffset));
    Append(out, parts.header);
    Append(out, parts.bits);
    Append(out, parts.profile);
    return out;
}

// At 16 and 32 bits each pixel goes through the masks, so channels narrower than 8 bits lose
// precision here as they do in the file. Other depths keep their colours.
Image ExpectedPixels(const Image& image, const Format& format) {
    Image expected = image;
    Masks masks = EffectiveMasks(format);
    for (std::uint32_t& pixel : expected.pixels) {
        // Skipped pixels are never stored, and 0 is what they are expected to read as. RLE does
        // not occur at 16 or 32 bits, so this branch never competes with the masks.
        if (format.rleSkipped && pixel == *format.rleSkipped)
            pixel = 0;
        else if (format.bitsPerPixel == 16 || format.bitsPerPixel == 32)
            pixel = ThroughMasks(pixel, masks);
    }
    return expected;
}

// All the headers come first and all the bits after them, so the members are encoded in a first
// pass to learn where the bits begin. Two 1-bit OS/2 1.x members take 14 + 14 + 12 + 6 = 46 bytes
// of headers each, which puts the first bits at 92.
std::vector<std::uint8_t> WriteBitmapArray(const std::vector<ArrayMember>& members) {
    std::vector<Parts> parts;
    std::size_t headersSize = 0;
    for (const ArrayMember& member : members) {
        parts.push_back(EncodeParts(member.image, member.format));
        headersSize += kArrayHeaderSize + kFileHeaderSize + parts.back().header.size();
    }
    Bytes out;
    std::size_t bitsOffset = headersSize;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Must be computed before anything of this member is appended, while out.size() is still
        // its start. Offsets count from the start of the file, and the last member writes 0 to end
        // the chain.
        std::size_t next = out.size() + kArrayHeaderSize + kFileHeaderSize + parts[i].header.size();
        out.insert(out.end(), {'B', 'A'});
        Put32(out, static_cast<std::uint32_t>(kArrayHeaderSize + kFileHeaderSize + InfoHeaderSize(members[i].format)));
        Put32(out, i + 1 == members.size() ? 0 : static_cast<std::uint32_t>(next));
        Put16(out, members[i].displayWidth);
        Put16(out, members[i].displayHeight);
        // Inside an array the size field covers only the file header and info header, unlike in
        // WriteBmp, where it is the size of the whole file.
        PutFileHeader(out, static_cast<std::uint32_t>(kFileHeaderSize + InfoHeaderSize(members[i].format)),
                      static_cast<std::uint32_t>(bitsOffset));
        Append(out, parts[i].header);
        bitsOffset += parts[i].bits.size();
    }
    // The bits must follow in the order in which bitsOffset was advanced above, or the stored
    // offsets would point into another member.
    for (const Parts& part : parts)
        Append(out, part.bits);
    return out;
}

// headerSize matters only for the OS/2 2.x header; the other kinds have fixed sizes. The remaining
// fields keep their defaults.
Format Plain(int bitsPerPixel, Header header, int headerSize) {
    Format format;
    format.header = header;
    format.headerSize = headerSize;
    format.bitsPerPixel = bitsPerPixel;
    return format;
}

// Like the functions after it, this changes a copy, so calls can be nested and a shared Format
// stays as it was. Nothing is checked until the picture is encoded.
Format TopDown(Format format) {
    format.topDown = true;
    return format;
}

Format Compressed(Format format, Compression compression) {
    format.compression = compression;
    return format;
}

// Sets the compression too. For an alpha mask in a 40-byte header, apply Compressed with
// AlphaBitFields afterwards, which leaves the masks in place.
Format WithMasks(Format format, Masks masks) {
    format.compression = Compression::BitFields;
    format.masks = masks;
    return format;
}

// Takes effect only together with an RLE compression; CheckFormat refuses it otherwise.
Format Skipping(Format format, std::uint32_t colour) {
    format.rleSkipped = colour;
    return format;
}

// A count of 0 leaves the choice to PaletteEntries.
Format WithPaletteEntries(Format format, int entries) {
    format.paletteEntries = entries;
    return format;
}

Format WithGap(Format format, int bytes) {
    format.gapBytes = bytes;
    return format;
}

}  // namespace bmpwriter

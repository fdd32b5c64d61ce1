#include "bmpwriter.h"

#include <stdexcept>

#include "bytes.h"
#include "pixels.h"

namespace bmpwriter {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kArrayHeaderSize = 14;
constexpr std::uint32_t kSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kIntentImages = 4;

// Info header, masks and palette, then the pixel bits.
struct Parts {
    Bytes header;
    Bytes bits;
};

bool IsRle(const Format& format) {
    return format.compression == Compression::Rle8 || format.compression == Compression::Rle4;
}

bool IsWindows(const Format& format) {
    return format.header == Header::Windows || format.header == Header::WindowsV4 ||
           format.header == Header::WindowsV5;
}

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
    if (!condition) throw std::invalid_argument(what);
}

void CheckFormat(const Image& image, const Format& format) {
    int bits = format.bitsPerPixel;
    bool direct16or32 = bits == 16 || bits == 32;
    Require(image.width > 0 && image.height > 0 &&
                image.pixels.size() == static_cast<std::size_t>(image.width) * image.height,
            "image size");
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 24 || (direct16or32 && IsWindows(format)),
            "bits per pixel");
    Require(format.header != Header::Os2Info2 || (format.headerSize >= 16 && format.headerSize <= 64),
            "OS/2 2.x header size");
    Require(format.header != Header::Os2Core || (format.compression == Compression::None &&
                                                 image.width <= 0xFFFF && image.height <= 0xFFFF),
            "OS/2 1.x header");
    Require(format.compression == Compression::None || format.header != Header::Os2Info2 ||
                format.headerSize >= 20,
            "header too short for a compression");
    Require(format.compression != Compression::Rle8 || bits == 8, "RLE8 needs 8 bits");
    Require(format.compression != Compression::Rle4 || bits == 4, "RLE4 needs 4 bits");
    Require(format.compression != Compression::BitFields || (direct16or32 && IsWindows(format)), "bit fields");
    Require(!format.topDown || (IsWindows(format) && !IsRle(format)), "top-down rows");
    Require(!format.rleSkipped || IsRle(format), "skipped pixels need RLE");
}

std::uint32_t CompressionCode(const Format& format) {
    switch (format.compression) {
        case Compression::None: return 0;
        case Compression::Rle8: return 1;
        case Compression::Rle4: return 2;
        case Compression::BitFields: return 3;
    }
    return 0;
}

// Palette entries written: what the header can say it holds.
std::size_t PaletteEntries(const Format& format, std::size_t used) {
    if (format.bitsPerPixel > 8) return 0;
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
    Put32(out, format.topDown ? static_cast<std::uint32_t>(-image.height) : image.height);
    Put16(out, 1);
    Put16(out, format.bitsPerPixel);
    Put32(out, CompressionCode(format));
    Put32(out, static_cast<std::uint32_t>(bitsSize));
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    bool fullPalette = paletteEntries == (std::size_t{1} << format.bitsPerPixel);
    Put32(out, fullPalette ? 0 : static_cast<std::uint32_t>(paletteEntries));
    Put32(out, 0);
}

void PutWindowsExtension(Bytes& out, const Format& format) {
    bool fields = format.compression == Compression::BitFields;
    for (std::uint32_t mask : {format.masks.red, format.masks.green, format.masks.blue, format.masks.alpha})
        Put32(out, fields ? mask : 0);
    Put32(out, kSrgb);
    out.resize(out.size() + 36 + 12);  // endpoints and gamma, unused with sRGB
    if (format.header == Header::WindowsV5) {
        Put32(out, kIntentImages);
        out.resize(out.size() + 12);  // no profile, reserved
    }
}

Bytes InfoHeader(const Image& image, const Format& format, std::size_t bitsSize, std::size_t paletteEntries) {
    Bytes out;
    if (format.header == Header::Os2Core) {
        PutCoreHeader(out, image, format);
        return out;
    }
    PutCommonFields(out, image, format, bitsSize, paletteEntries);
    if (format.header == Header::Os2Info2) out.resize(InfoHeaderSize(format));  // zero or cut
    if (format.header == Header::Windows && format.compression == Compression::BitFields)
        for (std::uint32_t mask : {format.masks.red, format.masks.green, format.masks.blue}) Put32(out, mask);
    if (format.header == Header::WindowsV4 || format.header == Header::WindowsV5) PutWindowsExtension(out, format);
    return out;
}

void PutPalette(Bytes& out, std::vector<std::uint32_t> palette, std::size_t entries, const Format& format) {
    palette.resize(entries);
    for (std::uint32_t colour : palette) {
        out.insert(out.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                               static_cast<std::uint8_t>(colour >> 16)});
        if (format.header != Header::Os2Core) out.push_back(0);
    }
}

Parts EncodeParts(const Image& image, const Format& format) {
    CheckFormat(image, format);
    std::vector<std::uint32_t> palette;
    if (format.bitsPerPixel <= 8) palette = CollectPalette(image, format);
    Parts parts;
    parts.bits = EncodePixels(image, format, palette);
    std::size_t entries = PaletteEntries(format, palette.size());
    parts.header = InfoHeader(image, format, parts.bits.size(), entries);
    PutPalette(parts.header, palette, entries, format);
    return parts;
}

void PutFileHeader(Bytes& out, std::uint32_t size, std::uint32_t bitsOffset) {
    out.insert(out.end(), {'B', 'M'});
    Put32(out, size);
    Put32(out, 0);  // hot spot
    Put32(out, bitsOffset);
}

}  // namespace

std::vector<std::uint8_t> WriteBmp(const Image& image, const Format& format) {
    Parts parts = EncodeParts(image, format);
    std::size_t bitsOffset = kFileHeaderSize + parts.header.size();
    Bytes out;
    PutFileHeader(out, static_cast<std::uint32_t>(bitsOffset + parts.bits.size()),
                  static_cast<std::uint32_t>(bitsOffset));
    Append(out, parts.header);
    Append(out, parts.bits);
    return out;
}

Image ExpectedPixels(const Image& image, const Format& format) {
    Image expected = image;
    Masks masks = EffectiveMasks(format);
    for (std::uint32_t& pixel : expected.pixels) {
        if (format.rleSkipped && pixel == *format.rleSkipped)
            pixel = 0;
        else if (format.bitsPerPixel == 16 || format.bitsPerPixel == 32)
            pixel = ThroughMasks(pixel, masks);
    }
    return expected;
}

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
        std::size_t next = out.size() + kArrayHeaderSize + kFileHeaderSize + parts[i].header.size();
        out.insert(out.end(), {'B', 'A'});
        Put32(out, static_cast<std::uint32_t>(kArrayHeaderSize + kFileHeaderSize + InfoHeaderSize(members[i].format)));
        Put32(out, i + 1 == members.size() ? 0 : static_cast<std::uint32_t>(next));
        Put16(out, members[i].displayWidth);
        Put16(out, members[i].displayHeight);
        PutFileHeader(out, static_cast<std::uint32_t>(kFileHeaderSize + InfoHeaderSize(members[i].format)),
                      static_cast<std::uint32_t>(bitsOffset));
        Append(out, parts[i].header);
        bitsOffset += parts[i].bits.size();
    }
    for (const Parts& part : parts) Append(out, part.bits);
    return out;
}

Format Plain(int bitsPerPixel, Header header, int headerSize) {
    Format format;
    format.header = header;
    format.headerSize = headerSize;
    format.bitsPerPixel = bitsPerPixel;
    return format;
}

Format TopDown(Format format) {
    format.topDown = true;
    return format;
}

Format Compressed(Format format, Compression compression) {
    format.compression = compression;
    return format;
}

Format WithMasks(Format format, Masks masks) {
    format.compression = Compression::BitFields;
    format.masks = masks;
    return format;
}

Format Skipping(Format format, std::uint32_t colour) {
    format.rleSkipped = colour;
    return format;
}

}  // namespace bmpwriter

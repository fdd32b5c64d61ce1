// Writes BMP files of every layout OS/2 and Windows used, from known pixels,
// so decoders can be checked against the pixels that went in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bmpwriter {

// Rows top-down, one 0x00RRGGBB value per pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

enum class Header {
    Os2Core,    // OS/2 1.x: 12 bytes, 16-bit sizes, 3-byte palette entries
    Os2Info2,   // OS/2 2.x: 16..64 bytes (Format::headerSize), 4-byte palette entries
    Windows,    // 40 bytes
    WindowsV4,  // 108 bytes, masks and colour space inside
    WindowsV5,  // 124 bytes
};

enum class Compression {
    None,
    Rle8,
    Rle4,
    BitFields,
    Rle24,           // OS/2 2.x, 24 bits
    Huffman1d,       // OS/2 2.x, 1 bit
    AlphaBitFields,  // compression 6: four masks, also after a 40-byte header
    Jpeg,            // V4 and V5, Format::embedded as the bits
    Png,
};

struct Masks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0;
};

struct Format {
    Header header = Header::Windows;
    int headerSize = 64;  // Os2Info2 only
    int bitsPerPixel = 24;
    Compression compression = Compression::None;
    bool topDown = false;
    Masks masks;  // BitFields only
    // RLE only: pixels of this colour are skipped with delta and end-of-line
    // records instead of being written.
    std::optional<std::uint32_t> rleSkipped;
    // Colour-table entries written when not 0: more than the bits can index
    // (the rest black), fewer than 2^n in OS/2 1.x, or a table beside 16-
    // and 32-bit pixels.
    int paletteEntries = 0;
    int gapBytes = 0;                    // unused bytes between the colour table and the pixels
    std::vector<std::uint8_t> profile;   // V5: an ICC profile embedded after the pixels
    std::string linkedProfile;           // V5: the file name of a linked profile instead
    std::vector<std::uint8_t> embedded;  // Jpeg, Png: the wrapped picture, of the image's size
};

// Formats built one property at a time, for fixtures and samples.
Format Plain(int bitsPerPixel, Header header = Header::Windows, int headerSize = 64);
Format TopDown(Format format);
Format Compressed(Format format, Compression compression);
Format WithMasks(Format format, Masks masks);  // bit fields
Format Skipping(Format format, std::uint32_t colour);
Format WithPaletteEntries(Format format, int entries);
Format WithGap(Format format, int bytes);

// Throws std::invalid_argument when the image cannot be stored in `format`
// (more colours than the palette holds, a header that cannot say it).
std::vector<std::uint8_t> WriteBmp(const Image& image, const Format& format);

// The pixels a correct decoder returns: colours reduced to what the format
// stores and widened again to 8 bits per channel, skipped RLE pixels black.
// (A wrapped JPEG is only near them; a profile's conversion is not applied.)
Image ExpectedPixels(const Image& image, const Format& format);

struct ArrayMember {
    Image image;
    Format format;
    int displayWidth = 0;  // the screen the member is meant for; 0 = any
    int displayHeight = 0;
};

// An OS/2 bitmap array ("BA"): the member headers first, chained, then the bits.
std::vector<std::uint8_t> WriteBitmapArray(const std::vector<ArrayMember>& members);

}  // namespace bmpwriter

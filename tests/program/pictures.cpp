/*
 * Builds a folder of bitmap files, some well formed and some broken, with the same bytes on every
 * run. Each entry of a table pairs a file name with a layout and a size; a computed pattern is
 * drawn to suit that layout, encoded by bmpwriter and written out. The broken files come from the
 * same encoder, cut short or with altered header fields, or from a seeded noise generator. Nothing
 * is kept between calls except the table, which is built on first use.
 */
#include "pictures.h"

#include "bmpwriter.h"
#include "temporary_folder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using bmpwriter::Compression;
using bmpwriter::Format;
using bmpwriter::Header;
using bmpwriter::Image;
using bmpwriter::Masks;

namespace {

struct Sample {
    const char* name;
    Format format;
    int width, height;
};

// The defaults suit most entries, so a table row names only what sets it apart; the short OS/2
// header is the one that passes a size of its own.
Format Layout(Header header, int bits, Compression compression = Compression::None, int headerSize = 64) {
    return bmpwriter::Compressed(bmpwriter::Plain(bits, header, headerSize), compression);
}

// Odd sizes, smaller and larger than the screen, so every change scales.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"win-1.bmp", Layout(Header::Windows, 1), 40, 30},
        {"win-4.bmp", Layout(Header::Windows, 4), 57, 33},
        {"win-8.bmp", Layout(Header::Windows, 8), 97, 61},
        {"win-16.bmp", Layout(Header::Windows, 16), 80, 60},
        {"win-24.bmp", Layout(Header::Windows, 24), 161, 121},
        {"win-32.bmp", Layout(Header::Windows, 32), 120, 90},
        {"win-rle4.bmp", Layout(Header::Windows, 4, Compression::Rle4), 64, 48},
        {"win-rle8-delta.bmp", bmpwriter::Skipping(Layout(Header::Windows, 8, Compression::Rle8), 0x123456), 64, 48},
        {"win-565.bmp", bmpwriter::WithMasks(Layout(Header::Windows, 16), {0xF800, 0x07E0, 0x001F, 0}), 80, 60},
        {"win-topdown-24.bmp", bmpwriter::TopDown(Layout(Header::Windows, 24)), 50, 50},
        {"v4-bgra.bmp", bmpwriter::WithMasks(Layout(Header::WindowsV4, 32), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 70,
         40},
        {"v5-24.bmp", Layout(Header::WindowsV5, 24), 320, 240},
        {"os2-1x-8.bmp", Layout(Header::Os2Core, 8), 30, 30},
        {"os2-1x-24.bmp", Layout(Header::Os2Core, 24), 33, 17},
        {"os2-2x-24.bmp", Layout(Header::Os2Info2, 24), 100, 75},
        {"os2-2x-rle8.bmp", Layout(Header::Os2Info2, 8, Compression::Rle8), 64, 48},
        {"os2-2x-short16-4.bmp", Layout(Header::Os2Info2, 4, Compression::None, 16), 48, 32},
    };
    return samples;
}

// Packs three channels into one number, one byte each. Colour(0) is 0x28A007 and Colour(1) is
// 0x7BCF8A. The odd multipliers keep the first 256 colours distinct, after which they repeat.
std::uint32_t Colour(unsigned i) {
    return ((i * 83 + 40) & 0xFF) << 16 | ((i * 47 + 160) & 0xFF) << 8 | ((i * 131 + 7) & 0xFF);
}

// Bands of as many colours as the layout's palette holds, skipped pixels
// where the layout skips some.
Image Pattern(const Format& format, int width, int height) {
    // One bit per pixel gives 2 colours, 4 bits give 16, and 8 bits are capped at 16 as well.
    // Deeper layouts have no palette to fit and use indexes up to 4095.
    unsigned colours = format.bitsPerPixel <= 8 ? std::min(1u << format.bitsPerPixel, 16u) : 4096u;
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Skipped pixels hold the layout's own skip colour and lie on diagonals, starting at
            // the top left corner and recurring every 11 pixels along a row.
            bool skipped = format.rleSkipped && (x + y) % 11 == 0;
            image.pixels.push_back(skipped ? *format.rleSkipped : Colour((x / 4 + y / 3 + x * y) % colours));
        }
    return image;
}

// Copies by range, so zero bytes inside a picture are kept.
std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string Sample24(int width, int height) {
    Format format = Layout(Header::Windows, 24);
    return Bytes(bmpwriter::WriteBmp(Pattern(format, width, height), format));
}

std::string BitmapArray() {
    // One file holding two pictures of different size and depth, 40x30 at 8 bits and 160x120 at
    // 24.
    Format small = Layout(Header::Os2Info2, 8), large = Layout(Header::Os2Info2, 24);
    return Bytes(bmpwriter::WriteBitmapArray({{Pattern(small, 40, 30), small, 640, 480},
                                              {Pattern(large, 160, 120), large, 1024, 768}}));
}

// Starts as a BMP does, then noise.
std::string Garbage() {
    std::string bytes = "BM";
    // The fixed seed makes the noise repeatable. The top byte is taken because the low bits of
    // such a generator cycle quickly.
    std::uint32_t state = 12345;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += char(state >> 24);
    }
    return bytes;
}

// A whole header that claims a picture far beyond any screen.
std::string Enormous() {
    std::string bytes = Sample24(8, 8);
    // Width and height lie at offsets 18 and 22, as 32-bit little-endian numbers. 60000 is written
    // as 60 EA 00 00 in hexadecimal, which claims about 10.8 GB of 24-bit pixels while the file
    // still holds only 8x8.
    for (int field : {18, 22})
        for (int i = 0; i < 4; ++i)
            bytes[field + i] = char(std::uint32_t(60000) >> (8 * i));
    return bytes;
}

}  // namespace

void WriteSoakPictures(const std::string& folder) {
    for (const Sample& sample : Samples())
        WriteFile(folder + "/" + sample.name,
                  Bytes(bmpwriter::WriteBmp(Pattern(sample.format, sample.width, sample.height), sample.format)));
    WriteFile(folder + "/os2-array.bmp", BitmapArray());
    std::string whole = Sample24(64, 48);
    // The pixels alone take 64 * 3 * 48 = 9216 bytes, so half the file keeps the whole header and
    // breaks off among the rows.
    WriteFile(folder + "/truncated.bmp", whole.substr(0, whole.size() / 2));
    WriteFile(folder + "/garbage.bmp", Garbage());
    WriteFile(folder + "/empty.bmp", "");
    WriteFile(folder + "/enormous.bmp", Enormous());
}

/*
 * Builds the inputs of the picture tests: a table of named BMP formats, the pixels to write in
 * each, and the colour profiles and wrapped pictures some of them carry. The small helpers each
 * take a Format by value, change a few fields and hand it on, so one table entry is a chain of
 * calls read from the inside out. PatternFor looks at the finished format to choose pixels it can
 * hold, and Wrapping calls PatternFor itself, so compression has to be set before a picture is
 * wrapped. The wrapped pictures are encoded by gdk-pixbuf and the profiles are made by lcms, both
 * in memory.
 */
#include "variants.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <lcms2.h>

#include <algorithm>
#include <stdexcept>

using bmpwriter::Compression;
using bmpwriter::Format;
using bmpwriter::Header;
using bmpwriter::Image;
using bmpwriter::Masks;

namespace {

// The colour PatternFor writes where a run-length stream skips pixels. Colour() cannot give the
// same value, so a skipped pixel is not mistaken for a drawn one: a red of 0x12 needs an index of
// 23 modulo 256, and the green there is 0xF6, not 0x34.
constexpr std::uint32_t kSkipped = 0x123456;

// Each multiplier is odd, so every channel takes all 256 values before it repeats, and indexes 0
// to 255 give 256 different colours. Index 0 is 0x0D65C8 and index 1 is 0x50FCE5. From 256 on the
// colours come round again.
std::uint32_t Colour(unsigned i) {
    return ((i * 67 + 13) & 0xFF) << 16 | ((i * 151 + 101) & 0xFF) << 8 | ((i * 29 + 200) & 0xFF);
}

// Runs of three on the left, a different colour at every pixel on the right.
unsigned PatternIndex(int x, int y) {
    // Row 0 starts 0 0 0 1 1 1 and goes on 30 35 40; row 1 starts 1 1 1 2 2 2 and goes on 33 38
    // 43. The step of 5 keeps neighbours on the right different even after PatternFor reduces the
    // index to 2, 4, 16 or 40 colours.
    return x < 6 ? static_cast<unsigned>(x / 3 + y) : static_cast<unsigned>(x * 5 + y * 3);
}

// Three kinds of gap: row 2 from x = 9 to its right edge, the first two pixels of row 4, and the
// single pixel x = 7 in each odd row. They put a skip at the end, at the start and in the middle
// of a row.
bool SkippedAt(int x, int y) {
    return (y == 2 && x >= 9) || (y == 4 && x < 2) || (x == 7 && y % 2);
}

// Leaves the header, masks and the rest at Format's own defaults; the helpers below change them
// afterwards.
Format Windows(int bits, Compression compression = Compression::None, bool topDown = false) {
    Format format;
    format.bitsPerPixel = bits;
    format.compression = compression;
    format.topDown = topDown;
    return format;
}

// Masks are given in the order red, green, blue, alpha, with 0 for a channel that is absent.
// Compression comes last because only the alpha-field entries pass their own.
Format Fields(Header header, int bits, Masks masks, bool topDown = false,
              Compression compression = Compression::BitFields) {
    Format format = Windows(bits, compression, topDown);
    format.header = header;
    format.masks = masks;
    return format;
}

// The size is set whatever the header; the table passes one other than 64 only with Os2Info2, from
// 16 up to 60.
Format WithHeader(Format format, Header header, int headerSize = 64) {
    format.header = header;
    format.headerSize = headerSize;
    return format;
}

// Setting rleSkipped is also what makes PatternFor put gaps in the pixels, so format and pattern
// agree.
Format Skipping(Format format) {
    format.rleSkipped = kSkipped;
    return format;
}

// An embedded profile that keeps the colours as they are, within rounding.
Format WithSrgbProfile(Format format) {
    // Without a buffer lcms only reports the size needed, so the first save measures and the
    // second one fills the resized vector. The bytes are the format's own copy, and the profile
    // handle can be closed.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    format.profile.resize(size);
    cmsSaveProfileToMem(profile, format.profile.data(), &size);
    cmsCloseProfile(profile);
    return format;
}

// A linked profile is a file name that must never be opened.
Format Linked(Format format) {
    // No file is at this path, and the table's entry keeps a tolerance of 0, so the picture has to
    // decode exactly without the profile.
    format.linkedProfile = "/nonexistent/profile.icc";
    return format;
}

Format Os2(int bits, Compression compression = Compression::None, int headerSize = 64) {
    return WithHeader(Windows(bits, compression), Header::Os2Info2, headerSize);
}

// Bits per pixel are 0 because the wrapped PNG or JPEG states its own depth. Header and
// compression are set first, as Wrapping picks the encoder by the compression.
Format Embedded(Header header, Compression compression) {
    Format format = WithHeader(Windows(0, compression), header);
    return Wrapping(format);
}

// Encodes the image as "png" or "jpeg" and returns the file's bytes. Pixels are unpacked from
// 0xRRGGBB into three bytes in the order red, green, blue, with no padding between rows.
std::vector<std::uint8_t> Encoded(const Image& image, const char* type) {
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t pixel : image.pixels)
        rgb.insert(rgb.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
    // The pixbuf borrows the bytes of `rgb` and has no function to free them, so the vector must
    // live until the pixbuf is released. The row stride is width * 3 to match the unpadded rows.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, false, 8, image.width, image.height,
                                                 image.width * 3, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    bool jpeg = std::string(type) == "jpeg";
    // The options are pairs of key and value ended by a null pointer, after the null that stands
    // for the error argument. Quality 100 keeps a JPEG close enough to its pixels for the small
    // tolerance in the table.
    bool saved = jpeg ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, "quality", "100", nullptr)
                      : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved)
        throw std::runtime_error("cannot encode the wrapped picture");
    // The buffer belongs to GLib, so it is copied out and then given back with g_free.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

}  // namespace

// The tolerance stays 0 except where rounding is expected: 1 for an embedded sRGB profile and 12
// for a JPEG. Names become test names with '-' turned into '_', so they must stay unique after
// that change.
std::vector<Variant> AllVariants() {
    const Masks m565{0xF800, 0x07E0, 0x001F, 0};
    const Masks m555{0x7C00, 0x03E0, 0x001F, 0};
    const Masks m4444{0x0F00, 0x00F0, 0x000F, 0xF000};
    const Masks bgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const Masks rgbx{0x000000FF, 0x0000FF00, 0x00FF0000, 0};
    // Ten bits a channel, blue lowest, with the top two bits of the 32 unused.
    const Masks m101010{0x3FF00000, 0x000FFC00, 0x000003FF, 0};
    // The palettes of 40 and 41 entries sit at the edge of what the pattern needs, since
    // PatternFor uses at most 40 colours on an indexed format. Lowering them, or raising that
    // limit, would leave pixels without an entry.
    return {
        {"win-1", Windows(1)},
        {"win-4", Windows(4)},
        {"win-8", Windows(8)},
        {"win-16", Windows(16)},
        {"win-24", Windows(24)},
        {"win-32", Windows(32)},
        {"win-rle4", Windows(4, Compression::Rle4)},
        {"win-rle8", Windows(8, Compression::Rle8)},
        {"win-rle4-delta", Skipping(Windows(4, Compression::Rle4))},
        {"win-rle8-delta", Skipping(Windows(8, Compression::Rle8))},
        {"win-fields-565", Fields(Header::Windows, 16, m565)},
        {"win-fields-555", Fields(Header::Windows, 16, m555)},
        {"win-fields-32-bgrx", Fields(Header::Windows, 32, {0xFF0000, 0xFF00, 0xFF, 0})},
        {"win-fields-32-rgbx", Fields(Header::Windows, 32, rgbx)},
        {"win-fields-32-101010", Fields(Header::Windows, 32, m101010)},
        {"win-topdown-1", Windows(1, Compression::None, true)},
        {"win-topdown-4", Windows(4, Compression::None, true)},
        {"win-topdown-8", Windows(8, Compression::None, true)},
        {"win-topdown-16", Windows(16, Compression::None, true)},
        {"win-topdown-24", Windows(24, Compression::None, true)},
        {"win-topdown-32", Windows(32, Compression::None, true)},
        {"win-topdown-fields-565", Fields(Header::Windows, 16, m565, true)},
        {"v4-8", WithHeader(Windows(8), Header::WindowsV4)},
        {"v4-24", WithHeader(Windows(24), Header::WindowsV4)},
        {"v4-rle8", WithHeader(Windows(8, Compression::Rle8), Header::WindowsV4)},
        {"v4-fields-4444", Fields(Header::WindowsV4, 16, m4444)},
        {"v4-fields-32-bgra", Fields(Header::WindowsV4, 32, bgra)},
        {"v5-4", WithHeader(Windows(4), Header::WindowsV5)},
        {"v5-24", WithHeader(Windows(24), Header::WindowsV5)},
        {"v5-topdown-24", WithHeader(Windows(24, Compression::None, true), Header::WindowsV5)},
        {"v5-fields-565", Fields(Header::WindowsV5, 16, m565)},
        {"v5-fields-32-bgra", Fields(Header::WindowsV5, 32, bgra)},
        {"os2-1x-1", WithHeader(Windows(1), Header::Os2Core)},
        {"os2-1x-4", WithHeader(Windows(4), Header::Os2Core)},
        {"os2-1x-8", WithHeader(Windows(8), Header::Os2Core)},
        {"os2-1x-24", WithHeader(Windows(24), Header::Os2Core)},
        {"os2-2x-1", WithHeader(Windows(1), Header::Os2Info2)},
        {"os2-2x-4", WithHeader(Windows(4), Header::Os2Info2)},
        {"os2-2x-8", WithHeader(Windows(8), Header::Os2Info2)},
        {"os2-2x-24", WithHeader(Windows(24), Header::Os2Info2)},
        {"os2-2x-rle4", WithHeader(Windows(4, Compression::Rle4), Header::Os2Info2)},
        {"os2-2x-rle8", WithHeader(Windows(8, Compression::Rle8), Header::Os2Info2)},
        {"os2-2x-rle8-delta", Skipping(WithHeader(Windows(8, Compression::Rle8), Header::Os2Info2))},
        {"os2-2x-short16-1", WithHeader(Windows(1), Header::Os2Info2, 16)},
        {"os2-2x-short16-4", WithHeader(Windows(4), Header::Os2Info2, 16)},
        {"os2-2x-short16-8", WithHeader(Windows(8), Header::Os2Info2, 16)},
        {"os2-2x-short16-24", WithHeader(Windows(24), Header::Os2Info2, 16)},
        {"os2-2x-short20-rle8", WithHeader(Windows(8, Compression::Rle8), Header::Os2Info2, 20)},
        {"os2-2x-short24-rle4", WithHeader(Windows(4, Compression::Rle4), Header::Os2Info2, 24)},
        {"os2-2x-short36-8", WithHeader(Windows(8), Header::Os2Info2, 36)},
        {"os2-2x-short44-4", WithHeader(Windows(4), Header::Os2Info2, 44)},
        {"os2-2x-short60-24", WithHeader(Windows(24), Header::Os2Info2, 60)},
        // read only by our own reader
        {"win-2", Windows(2)},
        {"win-topdown-2", Windows(2, Compression::None, true)},
        {"win-8-palette-300", bmpwriter::WithPaletteEntries(Windows(8), 300)},
        {"win-8-palette-41", bmpwriter::WithPaletteEntries(Windows(8), 41)},
        {"os2-1x-8-palette-40", bmpwriter::WithPaletteEntries(WithHeader(Windows(8), Header::Os2Core), 40)},
        {"os2-1x-8-palette-41", bmpwriter::WithPaletteEntries(WithHeader(Windows(8), Header::Os2Core), 41)},
        {"win-8-gap", bmpwriter::WithGap(Windows(8), 100)},
        {"win-24-gap", bmpwriter::WithGap(Windows(24), 3)},
        {"os2-1x-4-gap", bmpwriter::WithGap(WithHeader(Windows(4), Header::Os2Core), 10)},
        {"os2-2x-short16-8-gap", bmpwriter::WithGap(Os2(8, Compression::None, 16), 7)},
        {"win-rle8-gap", bmpwriter::WithGap(Windows(8, Compression::Rle8), 5)},
        {"win-fields-565-palette", bmpwriter::WithPaletteEntries(Fields(Header::Windows, 16, m565), 16)},
        {"win-fields-32-palette-gap",
         bmpwriter::WithGap(bmpwriter::WithPaletteEntries(Fields(Header::Windows, 32, bgra), 3), 2)},
        {"win-fields-16-111", Fields(Header::Windows, 16, {0x4, 0x2, 0x1, 0})},
        {"win-fields-16-222", Fields(Header::Windows, 16, {0x30, 0x0C, 0x03, 0})},
        {"win-fields-16-333", Fields(Header::Windows, 16, {0x1C0, 0x38, 0x07, 0})},
        {"win-fields-16-no-green", Fields(Header::Windows, 16, {0x7C00, 0, 0x001F, 0})},
        {"v5-fields-32-no-red-no-blue", Fields(Header::WindowsV5, 32, {0, 0xFF00, 0, 0})},
        {"win-fields-32-12-bit", Fields(Header::Windows, 32, {0xFFF00000, 0x000FFF00, 0x000000FF, 0})},
        {"win-alpha-fields-32", Fields(Header::Windows, 32, bgra, false, Compression::AlphaBitFields)},
        {"win-alpha-fields-16-4444", Fields(Header::Windows, 16, m4444, true, Compression::AlphaBitFields)},
        {"v5-alpha-fields-32", Fields(Header::WindowsV5, 32, bgra, false, Compression::AlphaBitFields)},
        {"win-64", Windows(64)},
        {"win-topdown-64", Windows(64, Compression::None, true)},
        {"os2-2x-rle24", Os2(24, Compression::Rle24)},
        {"os2-2x-rle24-delta", Skipping(Os2(24, Compression::Rle24))},
        {"os2-2x-short20-rle24", Os2(24, Compression::Rle24, 20)},
        {"os2-2x-40-rle24", Os2(24, Compression::Rle24, 40)},
        {"os2-2x-huffman", Os2(1, Compression::Huffman1d)},
        {"os2-2x-short24-huffman", Os2(1, Compression::Huffman1d, 24)},
        {"os2-2x-40-huffman", Os2(1, Compression::Huffman1d, 40)},
        {"v5-linked-profile", Linked(WithHeader(Windows(24), Header::WindowsV5))},
        {"v5-srgb-profile-8", WithSrgbProfile(WithHeader(Windows(8), Header::WindowsV5)), 1},
        {"v5-srgb-profile-24", WithSrgbProfile(WithHeader(Windows(24), Header::WindowsV5)), 1},
        {"v4-png", Embedded(Header::WindowsV4, Compression::Png)},
        {"v5-png", Embedded(Header::WindowsV5, Compression::Png)},
        {"v5-jpeg", Embedded(Header::WindowsV5, Compression::Jpeg), 12},
    };
}

Image PatternFor(const Format& format, int width, int height) {
    Image image{width, height, {}};
    // JPEG blurs sharp changes, so red rises slowly with x and green with y while blue stays 0x10.
    // At 13 x 7 the last pixel adds 12 * 96 / 13 = 88 to red 0x40 and 6 * 96 / 7 = 82 to green
    // 0x20, giving 0x987210. Each step is below 96, so no channel carries into the next.
    if (format.compression == Compression::Jpeg) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.pixels.push_back(0x402010u + std::uint32_t(x * 96 / width) * 0x010000 +
                                       std::uint32_t(y * 96 / height) * 0x0100);
        return image;
    }
    bool indexed = format.bitsPerPixel >= 1 && format.bitsPerPixel <= 8;
    // One, two and four bits give 2, 4 and 16 colours, and eight bits stop at 40. Other depths,
    // and the 0 of a wrapped PNG, get a limit far above any index here, so the remainder changes
    // nothing.
    unsigned colours = indexed ? std::min(1u << format.bitsPerPixel, 40u) : 1u << 24;
    // Row by row from y = 0, so pixel (x, y) is at y * width + x whichever way up the file stores
    // its rows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(format.rleSkipped && SkippedAt(x, y) ? kSkipped
                                                                        : Colour(PatternIndex(x, y) % colours));
    return image;
}

// Anything but Jpeg is encoded as PNG. The size must be that of the image later written with this
// format, because the reader refuses a wrapped picture that differs from its header.
Format Wrapping(Format format, int width, int height) {
    format.embedded = Encoded(PatternFor(format, width, height),
                              format.compression == Compression::Jpeg ? "jpeg" : "png");
    return format;
}

std::vector<std::uint8_t> SwappingProfile() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    // lcms takes the primaries as red, green, blue; here green's chromaticity comes first and
    // red's second. A file's pure red therefore shows as green and its green as red, while blue
    // and white stay.
    cmsCIExyYTRIPLE primaries = {{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
    // The order is exponent, a, b, c, d: from d = 0.04045 up the result is (a * x + b) ^ 2.4, and
    // below it c * x. An input of 1 gives (1 / 1.055 + 0.055 / 1.055) ^ 2.4 = 1.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    // One curve serves all three channels, so it is freed once, after the profile is closed.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

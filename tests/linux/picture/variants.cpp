#include "variants.h"

#include <algorithm>

using bmpwriter::Compression;
using bmpwriter::Format;
using bmpwriter::Header;
using bmpwriter::Image;
using bmpwriter::Masks;

namespace {

constexpr std::uint32_t kSkipped = 0x123456;

std::uint32_t Colour(unsigned i) {
    return ((i * 67 + 13) & 0xFF) << 16 | ((i * 151 + 101) & 0xFF) << 8 | ((i * 29 + 200) & 0xFF);
}

// Runs of three on the left, a different colour at every pixel on the right.
unsigned PatternIndex(int x, int y) {
    return x < 6 ? static_cast<unsigned>(x / 3 + y) : static_cast<unsigned>(x * 5 + y * 3);
}

bool SkippedAt(int x, int y) { return (y == 2 && x >= 9) || (y == 4 && x < 2) || (x == 7 && y % 2); }

Format Windows(int bits, Compression compression = Compression::None, bool topDown = false) {
    Format format;
    format.bitsPerPixel = bits;
    format.compression = compression;
    format.topDown = topDown;
    return format;
}

Format Fields(Header header, int bits, Masks masks, bool topDown = false) {
    Format format = Windows(bits, Compression::BitFields, topDown);
    format.header = header;
    format.masks = masks;
    return format;
}

Format WithHeader(Format format, Header header, int headerSize = 64) {
    format.header = header;
    format.headerSize = headerSize;
    return format;
}

Format Skipping(Format format) {
    format.rleSkipped = kSkipped;
    return format;
}

}  // namespace

std::vector<Variant> AllVariants() {
    const Masks m565{0xF800, 0x07E0, 0x001F, 0};
    const Masks m555{0x7C00, 0x03E0, 0x001F, 0};
    const Masks m4444{0x0F00, 0x00F0, 0x000F, 0xF000};
    const Masks bgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const Masks rgbx{0x000000FF, 0x0000FF00, 0x00FF0000, 0};
    const Masks m101010{0x3FF00000, 0x000FFC00, 0x000003FF, 0};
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
    };
}

Image PatternFor(const Format& format, int width, int height) {
    unsigned colours = format.bitsPerPixel <= 8 ? std::min(1u << format.bitsPerPixel, 40u) : 1u << 24;
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(format.rleSkipped && SkippedAt(x, y) ? kSkipped
                                                                        : Colour(PatternIndex(x, y) % colours));
    return image;
}

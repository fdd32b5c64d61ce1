#include "pixel_rows.h"

#include <bit>
#include <cstring>

#include "picture_limits.h"

namespace {

static_assert(std::endian::native == std::endian::little);

// R, G, B and one byte more to 0x00RRGGBB: one load and a byte swap; B, G,
// R and one more: one load and a mask.
std::uint32_t FourBytesToPixel(const std::uint8_t* source, bool bgr) {
    std::uint32_t bytes;
    std::memcpy(&bytes, source, sizeof bytes);
    return bgr ? bytes & 0xFFFFFF : __builtin_bswap32(bytes) >> 8;
}

void ConvertRow(const PixelRows& rows, const std::uint8_t* source, int x0, int y, int width, std::uint32_t* out) {
    int channels = rows.channels;
    // nothing may follow the picture's last RGB pixel
    int loadable = channels == 4 || x0 + width < rows.width ? width : width - 1;
    for (int x = 0; x < loadable; ++x) out[x] = FourBytesToPixel(source + x * channels, rows.bgr);
    for (int x = loadable; x < width; ++x) out[x] = PixelAt(rows, x0 + x, y);
}

}  // namespace

bool PixelRowsValid(std::int64_t width, std::int64_t height, std::int64_t channels) {
    return PictureSizeAllowed(width, height) && (channels == 3 || channels == 4);
}

void ConvertRows(const PixelRows& rows, int x, int y, int width, int count, std::uint32_t* out) {
    for (int row = y; row < y + count; ++row)
        ConvertRow(rows, rows.data + row * rows.stride + std::ptrdiff_t(x) * rows.channels, x, row, width,
                   out + static_cast<std::size_t>(row - y) * width);
}

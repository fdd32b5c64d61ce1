#include "pixel_rows.h"

#include <bit>
#include <cstring>

#include "picture_limits.h"

namespace {

static_assert(std::endian::native == std::endian::little);

// R, G, B and one byte more to 0x00RRGGBB: one load and a byte swap.
std::uint32_t FourBytesToPixel(const std::uint8_t* source) {
    std::uint32_t bytes;
    std::memcpy(&bytes, source, sizeof bytes);
    return __builtin_bswap32(bytes) >> 8;
}

void ConvertRow(const std::uint8_t* source, int channels, int width, std::uint32_t* out) {
    int loadable = channels == 4 ? width : width - 1;  // nothing may follow a row's last RGB pixel
    for (int x = 0; x < loadable; ++x) out[x] = FourBytesToPixel(source + x * channels);
    for (int x = loadable; x < width; ++x) {
        const std::uint8_t* pixel = source + x * channels;
        out[x] = static_cast<std::uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2];
    }
}

}  // namespace

bool PixelRowsValid(std::int64_t width, std::int64_t height, std::int64_t channels) {
    return PictureSizeAllowed(width, height) && (channels == 3 || channels == 4);
}

void ConvertRows(const std::uint8_t* rows, std::size_t stride, int channels, int width, int count,
                 std::uint32_t* out) {
    for (int y = 0; y < count; ++y)
        ConvertRow(rows + y * stride, channels, width, out + static_cast<std::size_t>(y) * width);
}

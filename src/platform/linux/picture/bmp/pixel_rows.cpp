#include "pixel_rows.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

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

#if defined(__x86_64__)
// A BMP's own 24-bit rows, the form a screen-sized picture is copied from,
// four pixels to one byte shuffle: a quarter of the time of the loop below,
// some 6 ms less work for the drawing threads at 4K. Returns how many pixels
// it did; it stops where a 16-byte load would pass the row's last pixel.
__attribute__((target("ssse3"))) int ShuffleBgrRow(const std::uint8_t* source, int width, int inRow,
                                                   std::uint32_t* out) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    for (; x + 4 <= width && x + 6 <= inRow; x += 4) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, spread));
    }
    return x;
}

int ShuffledPixels(const PixelRows& rows, const std::uint8_t* source, int x0, int width, std::uint32_t* out) {
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    return shuffles && rows.channels == 3 && rows.bgr ? ShuffleBgrRow(source, width, rows.width - x0, out) : 0;
}
#else
int ShuffledPixels(const PixelRows&, const std::uint8_t*, int, int, std::uint32_t*) {
    return 0;
}
#endif

void ConvertRow(const PixelRows& rows, const std::uint8_t* source, int x0, int y, int width, std::uint32_t* out) {
    int channels = rows.channels;
    // nothing may follow the picture's last RGB pixel
    int loadable = channels == 4 || x0 + width < rows.width ? width : width - 1;
    int x = ShuffledPixels(rows, source, x0, width, out);
    for (; x < loadable; ++x)
        out[x] = FourBytesToPixel(source + x * channels, rows.bgr);
    for (; x < width; ++x)
        out[x] = PixelAt(rows, x0 + x, y);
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

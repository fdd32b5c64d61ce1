// How the server stores the pixels of the root's depth, and our drawing
// packed into that form.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace x11 {

class XConnection;

// How the server stores a pixel of the root's depth in a Z-format image.
struct PixelFormat {
    std::uint8_t depth;
    int bytesPerPixel;
    std::size_t stride;
    std::uint32_t red, green, blue;
    bool leastFirst;

    // 32-bit pixels of 0x00RRGGBB in our own byte order, the ones we draw.
    bool IsNative() const {
        return bytesPerPixel == 4 && leastFirst == (std::endian::native == std::endian::little) && red == 0xFF0000 &&
               green == 0x00FF00 && blue == 0x0000FF;
    }
};

// The format of rows `width` pixels wide. True-colour screens with pixels of
// whole bytes only; other kinds are all but gone.
std::optional<PixelFormat> RootPixelFormat(const XConnection& x, int width);

// Packs `canvas`, `width` x `height` pixels of 0x00RRGGBB, into `out` in
// `format`.
void PackPixels(const std::vector<std::uint32_t>& canvas, int width, int height, const PixelFormat& format,
                std::uint8_t* out);

}  // namespace x11

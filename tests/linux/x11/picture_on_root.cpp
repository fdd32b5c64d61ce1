/*
 * Packs a decoded picture into unpadded three-byte RGB rows, top row first, and draws them inside
 * the kept root's painting callback.
 */
#include "picture_on_root.h"

#include "desktop/x11/kept_root.h"

namespace {

// The signs are tested first: a negative side cast to size_t would turn huge, and the product
// could wrap.
bool IsWhole(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height);
}

}  // namespace

bool ShowPictureOnX11Root(const Picture& picture) {
    if (!IsWhole(picture))
        return false;
    return x11::KeptX11Root().Show([&picture](x11::Painting& painting) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(picture.pixels.size() * 3);
        for (std::uint32_t pixel : picture.pixels)
            bytes.insert(bytes.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
        return painting.Draw(PixelRows{picture.width, picture.height, 3, std::ptrdiff_t(picture.width) * 3,
                                       bytes.data()});
    });
}

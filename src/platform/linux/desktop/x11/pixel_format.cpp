/*
 * Finds out how the server stores pixels of the root's depth and rewrites drawn pixels that way.
 * RootPixelFormat joins the root visual's channel masks, the depth's image format and the server's
 * byte order into a PixelFormat, which PackPixels then applies to each pixel.
 */
#include "desktop/x11/pixel_format.h"

#include "desktop/x11/connection.h"

namespace x11 {

namespace {

const xcb_visualtype_t* RootVisual(const xcb_screen_t& screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen.root_visual)
                return visuals.data;
    return nullptr;
}

const xcb_format_t* ZFormat(xcb_connection_t* connection, std::uint8_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); formats.rem > 0;
         xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data;
    return nullptr;
}

// Where a channel of 8 bits goes in a pixel of the visual's layout.
std::uint32_t PlaceChannel(std::uint32_t value, std::uint32_t mask) {
    // An empty mask would give a shift of 32 below, which is undefined for a 32-bit value.
    if (mask == 0)
        return 0;
    // Mask 0xF800 gives shift 11 and 5 bits, so 0xFF becomes 31 and lands as 0xF800. A channel of
    // 10 bits is shifted up instead, 255 becoming 1020, with its low bits zero.
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    std::uint32_t scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    return scaled << shift;
}

std::uint32_t ServerPixel(std::uint32_t rgb, const PixelFormat& format) {
    return PlaceChannel(rgb >> 16 & 0xFF, format.red) | PlaceChannel(rgb >> 8 & 0xFF, format.green) |
           PlaceChannel(rgb & 0xFF, format.blue);
}

}  // namespace

std::optional<PixelFormat> RootPixelFormat(const XConnection& x, int width) {
    const xcb_visualtype_t* visual = RootVisual(x.screen());
    const xcb_format_t* format = ZFormat(x.get(), x.screen().root_depth);
    // The pad is a divisor below, so zero must be refused here.
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || format == nullptr ||
        format->bits_per_pixel % 8 != 0 || format->scanline_pad % 8 != 0 || format->scanline_pad == 0)
        return std::nullopt;
    // Rows are rounded up to whole pads: 5 pixels of 24 bits are 120 bits, which with a pad of 32
    // become 128 bits, a stride of 16 bytes.
    std::size_t padBits = format->scanline_pad;
    std::size_t rowBits = std::size_t(width) * format->bits_per_pixel;
    return PixelFormat{x.screen().root_depth,
                       format->bits_per_pixel / 8,
                       (rowBits + padBits - 1) / padBits * padBits / 8,
                       visual->red_mask,
                       visual->green_mask,
                       visual->blue_mask,
                       xcb_get_setup(x.get())->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST};
}

void PackPixels(const std::vector<std::uint32_t>& canvas, int width, int height, const PixelFormat& format,
                std::uint8_t* out) {
    const std::uint32_t* in = canvas.data();
    int bytes = format.bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        // The stride may exceed the pixels' bytes; the padding is left unwritten. The input has no
        // padding, so `in` simply runs on from row to row.
        std::uint8_t* row = out + format.stride * y;
        // A three-byte pixel 0x112233 is stored as 33 22 11 with the least byte first, else as 11
        // 22 33.
        for (int x = 0; x < width; ++x, ++in)
            for (int byte = 0; byte < bytes; ++byte)
                row[x * bytes + (format.leastFirst ? byte : bytes - 1 - byte)] =
                    std::uint8_t(ServerPixel(*in, format) >> (8 * byte));
    }
}

}  // namespace x11

/*
 * Turns 16- and 32-bit pixels into 0x00RRGGBB through their masks. The constructor prepares the
 * channels first, because for 16-bit pixels it then runs Colour over all 65536 values to fill one
 * table. That table also tells UnpackRow the pixel size: filled means two bytes a pixel, empty
 * means four.
 */
#include "bit_fields.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kTableBits = 16;

std::uint8_t Scale(std::uint64_t value, std::uint64_t max) {
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

}  // namespace

BitFields::BitFields(const BmpMasks& masks, int bitsPerPixel)
    : red_(ChannelOf(masks.red)), green_(ChannelOf(masks.green)), blue_(ChannelOf(masks.blue)) {
    if (bitsPerPixel != 16)
        return;
    colours_.resize(1 << 16);
    for (std::uint32_t pixel = 0; pixel < colours_.size(); ++pixel)
        colours_[pixel] = Colour(pixel);
}

BitFields::Channel BitFields::ChannelOf(std::uint32_t mask) {
    Channel channel;
    if (mask == 0)
        return channel;
    channel.shift = std::countr_zero(mask);
    channel.max = mask >> channel.shift;
    // A wider channel keeps an empty table, which makes Widen compute the value for each pixel
    // instead.
    if (std::bit_width(channel.max) > kTableBits)
        return channel;
    channel.widened.resize(channel.max + 1);
    for (std::uint32_t value = 0; value <= channel.max; ++value)
        channel.widened[value] = Scale(value, channel.max);
    return channel;
}

std::uint32_t BitFields::Widen(const Channel& channel, std::uint32_t pixel) {
    if (channel.max == 0)
        return 0;
    // For mask 0x03E0 shift is 5 and max 31, so pixel 0x0200 gives 16, widened to 132.
    std::uint32_t value = (pixel >> channel.shift) & channel.max;
    return channel.widened.empty() ? Scale(value, channel.max) : channel.widened[value];
}

std::uint32_t BitFields::Colour(std::uint32_t pixel) const {
    return Widen(red_, pixel) << 16 | Widen(green_, pixel) << 8 | Widen(blue_, pixel);
}

void BitFields::UnpackRow(const std::uint8_t* row, int width, std::uint32_t* out) const {
    if (!colours_.empty()) {
        for (int x = 0; x < width; ++x, row += 2)
            out[x] = colours_[row[0] | row[1] << 8];
        return;
    }
    for (int x = 0; x < width; ++x, row += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, row, sizeof pixel);  // little-endian
        out[x] = Colour(pixel);
    }
}

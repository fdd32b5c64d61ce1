/*
 * Turns pixels packed through bit masks into 0x00RRGGBB. The constructor splits each mask into a
 * shift and a full value, with a table of ready 8-bit results for narrow channels, and UnpackRow
 * looks the channels of each pixel up there.
 */
#include "bit_fields.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kTableBits = 16;

std::uint8_t Scale(std::uint64_t value, std::uint64_t max) {
    // Adding half of max rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

}  // namespace

BitFields::BitFields(const BmpMasks& masks)
    : red_(ChannelOf(masks.red)), green_(ChannelOf(masks.green)), blue_(ChannelOf(masks.blue)) {}

BitFields::Channel BitFields::ChannelOf(std::uint32_t mask) {
    Channel channel;
    if (mask == 0) return channel;
    channel.shift = std::countr_zero(mask);
    channel.max = mask >> channel.shift;
    if (std::bit_width(channel.max) > kTableBits) return channel;
    channel.widened.resize(channel.max + 1);
    for (std::uint32_t value = 0; value <= channel.max; ++value) channel.widened[value] = Scale(value, channel.max);
    return channel;
}

std::uint32_t BitFields::Widen(const Channel& channel, std::uint32_t pixel) {
    if (channel.max == 0) return 0;
    std::uint32_t value = (pixel >> channel.shift) & channel.max;
    return channel.widened.empty() ? Scale(value, channel.max) : channel.widened[value];
}

void BitFields::UnpackRow(const std::uint8_t* row, int bytesPerPixel, int width, std::uint32_t* out) const {
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel = 0;
        // With two-byte pixels the copy fills just the low half, so pixel must start at zero.
        std::memcpy(&pixel, row + std::size_t(x) * bytesPerPixel, bytesPerPixel);  // little-endian
        out[x] = Widen(red_, pixel) << 16 | Widen(green_, pixel) << 8 | Widen(blue_, pixel);
    }
}

// 16- and 32-bit pixels read through their bit masks. Each channel is
// widened to 8 bits exactly, full value to 255 whatever its width; a
// channel without a mask is 0. Alpha is dropped: a background is opaque.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp_layout.h"

class BitFields {
public:
    // For pixels of `bitsPerPixel`, 16 or 32.
    BitFields(const BmpMasks& masks, int bitsPerPixel);

    void UnpackRow(const std::uint8_t* row, int width, std::uint32_t* out) const;

private:
    struct Channel {
        int shift = 0;
        std::uint32_t max = 0;              // the channel's full value; 0 when absent
        std::vector<std::uint8_t> widened;  // for channels of 16 bits or fewer
    };
    static Channel ChannelOf(std::uint32_t mask);
    static std::uint32_t Widen(const Channel& channel, std::uint32_t pixel);
    std::uint32_t Colour(std::uint32_t pixel) const;

    Channel red_, green_, blue_;
    std::vector<std::uint32_t> colours_;  // of every 16-bit pixel: one look-up each
};

// Pixel storage: palettes, packed rows and bit-field channels.
#pragma once

#include "bmpwriter.h"
#include "bytes.h"

namespace bmpwriter {

// The image's colours in order of first use, skipped RLE pixels left out.
std::vector<std::uint32_t> CollectPalette(const Image& image, const Format& format);

// The stored pixel bits, rows padded to four bytes or run-length encoded.
Bytes EncodePixels(const Image& image, const Format& format, const std::vector<std::uint32_t>& palette);

// The masks the stored 16- and 32-bit pixels follow: Format::masks for bit
// fields, 5-5-5 and 8-8-8 otherwise.
Masks EffectiveMasks(const Format& format);

// A colour reduced to the masks' channels and widened back to 8 bits each.
std::uint32_t ThroughMasks(std::uint32_t colour, const Masks& masks);

}  // namespace bmpwriter

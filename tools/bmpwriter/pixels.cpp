/*
 * Converts 0x00RRGGBB pixels into the bits a bitmap stores. The palette is collected first and
 * then passed back in for encoding, where it becomes a colour-to-index lookup. The compression
 * picks the path: run-length and Huffman rows are gathered here and handed to their encoders,
 * wrapped pictures are copied unchanged, and the rest is packed row by row. The mask helpers serve
 * both the packing and the prediction of what a decoder gets back, so the two round alike.
 */
#include "pixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "huffman1d.h"
#include "rle.h"

namespace bmpwriter {
namespace {

struct Channel {
    int shift = 0;
    int bits = 0;
};

// Mask 0x03E0 gives shift 5 and 5 bits. A mask with a hole, such as 0x0500, has two bits set but
// only one in its lowest unbroken stretch, so it throws. An empty mask gives a channel of no bits.
Channel ChannelOf(std::uint32_t mask) {
    if (mask == 0)
        return {};
    Channel channel{std::countr_zero(mask), std::popcount(mask)};
    if (std::countr_one(mask >> channel.shift) != channel.bits)
        throw std::invalid_argument("bit-field mask not contiguous");
    return channel;
}

// A full 32-bit channel is handled apart because shifting a 32-bit value by 32 is undefined.
std::uint32_t MaxValue(const Channel& channel) {
    return channel.bits == 32 ? 0xFFFFFFFFu : (1u << channel.bits) - 1;
}

// Scales 0..255 to the channel's range, rounding to nearest: 128 in 5 bits is (128 * 31 + 127) /
// 255 = 16. The product is taken in 64 bits because a wide channel would overflow 32.
std::uint32_t Reduce(std::uint32_t component, const Channel& channel) {
    std::uint64_t max = MaxValue(channel);
    return static_cast<std::uint32_t>((component * max + 127) / 255);
}

// Exact widening: the stored value's share of the channel's full value, in
// 255ths, rounded; full scale stays full scale at any width.
std::uint32_t Widen(std::uint32_t value, const Channel& channel) {
    // A channel without bits has a maximum of 0, which would be the divisor below.
    if (channel.bits == 0)
        return 0;
    std::uint64_t max = MaxValue(channel);
    return static_cast<std::uint32_t>((value * std::uint64_t{255} + max / 2) / max);
}

std::uint32_t Component(std::uint32_t colour, int shift) {
    return (colour >> shift) & 0xFF;
}

std::uint32_t PackMasked(std::uint32_t colour, const Masks& masks) {
    std::uint32_t value = 0;
    for (auto [mask, shift] : {std::pair{masks.red, 16}, {masks.green, 8}, {masks.blue, 0}}) {
        Channel channel = ChannelOf(mask);
        if (channel.bits)
            value |= Reduce(Component(colour, shift), channel) << channel.shift;
    }
    return value | masks.alpha;  // opaque
}

bool IsSkipped(const Format& format, std::uint32_t colour) {
    return format.rleSkipped && *format.rleSkipped == colour;
}

// Maps a row's place in the file to its row in the image. With height 4 and bottom-up storage,
// stored row 0 is image row 3.
int StoredRow(const Image& image, const Format& format, int storedIndex) {
    return format.topDown ? storedIndex : image.height - 1 - storedIndex;
}

// Looks up palette positions by colour. If a colour occurs twice in the palette, the later entry
// wins. Colours not in it get index 0, which is where skipped ones land, as CollectPalette leaves
// them out.
class IndexOf {
public:
    explicit IndexOf(const std::vector<std::uint32_t>& palette) {
        for (std::size_t i = 0; i < palette.size(); ++i)
            index_[palette[i]] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t operator()(std::uint32_t colour) const {
        auto found = index_.find(colour);
        return found == index_.end() ? 0 : found->second;
    }

private:
    std::unordered_map<std::uint32_t, std::uint8_t> index_;
};

Bytes EncodeRleRows(const Image& image, const Format& format, const IndexOf& indexOf) {
    std::vector<IndexRow> rows(image.height);
    for (int stored = 0; stored < image.height; ++stored) {
        const std::uint32_t* source = &image.pixels[StoredRow(image, format, stored) * image.width];
        for (int x = 0; x < image.width; ++x) {
            // At 24 bits the colour itself takes the place of the index, so the palette plays no
            // part.
            rows[stored].indices.push_back(format.bitsPerPixel == 24 ? source[x] : indexOf(source[x]));
            rows[stored].skipped.push_back(IsSkipped(format, source[x]));
        }
    }
    return EncodeRle(rows, format.bitsPerPixel);
}

Bytes EncodeHuffmanRows(const Image& image, const Format& format, const IndexOf& indexOf) {
    std::vector<std::vector<bool>> rows(image.height);
    for (int stored = 0; stored < image.height; ++stored) {
        const std::uint32_t* source = &image.pixels[StoredRow(image, format, stored) * image.width];
        // Index 1 becomes a black bit and any other index a white one.
        for (int x = 0; x < image.width; ++x)
            rows[stored].push_back(indexOf(source[x]) == 1);
    }
    return EncodeHuffman1d(rows);
}

// Linear light in s2.13 fixed point (8192 = 1.0) of an sRGB component.
std::uint32_t WideComponent(std::uint32_t component) {
    double c = component / 255.0;
    double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<std::uint32_t>(std::lround(linear * 8192));
}

// Four 16-bit values, in the order blue, green, red, alpha. A component of 255 is stored as 8192,
// the same value as full alpha.
void PutWidePixel(Bytes& out, std::uint32_t colour) {
    for (int shift : {0, 8, 16})
        Put16(out, WideComponent(Component(colour, shift)));
    Put16(out, 8192);  // opaque
}

// The leftmost pixel takes the highest bits: at 4 bits, indices 3 and 10 make 0x3A. Places past
// the row's end are filled with index 0, so a width of 5 takes three bytes. `bits` must divide 8.
void PutIndexedRow(Bytes& out, const std::uint32_t* row, int width, int bits, const IndexOf& indexOf) {
    int perByte = 8 / bits;
    for (int x = 0; x < width; x += perByte) {
        std::uint8_t byte = 0;
        for (int i = 0; i < perByte; ++i) {
            std::uint8_t index = x + i < width ? indexOf(row[x + i]) : 0;
            byte |= static_cast<std::uint8_t>(index << (8 - bits * (i + 1)));
        }
        out.push_back(byte);
    }
}

void PutDirectRow(Bytes& out, const std::uint32_t* row, int width, const Format& format) {
    Masks masks = EffectiveMasks(format);
    for (int x = 0; x < width; ++x) {
        if (format.bitsPerPixel == 24) {
            out.insert(out.end(), {static_cast<std::uint8_t>(row[x]), static_cast<std::uint8_t>(row[x] >> 8),
                                   static_cast<std::uint8_t>(row[x] >> 16)});
        } else if (format.bitsPerPixel == 64) {
            PutWidePixel(out, row[x]);
        } else if (format.bitsPerPixel == 16) {
            Put16(out, PackMasked(row[x], masks));
        } else {
            Put32(out, PackMasked(row[x], masks));
        }
    }
}

Bytes EncodeRows(const Image& image, const Format& format, const IndexOf& indexOf) {
    Bytes out;
    for (int stored = 0; stored < image.height; ++stored) {
        const std::uint32_t* row = &image.pixels[StoredRow(image, format, stored) * image.width];
        if (format.bitsPerPixel <= 8)
            PutIndexedRow(out, row, image.width, format.bitsPerPixel, indexOf);
        else
            PutDirectRow(out, row, image.width, format);
        // Padding by the total size works because `out` starts empty and each earlier row already
        // ended on a multiple of four. A 24-bit row of 3 pixels grows from 9 bytes to 12.
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

}  // namespace

std::vector<std::uint32_t> CollectPalette(const Image& image, const Format& format) {
    std::vector<std::uint32_t> palette;
    for (std::uint32_t colour : image.pixels) {
        if (IsSkipped(format, colour) || std::find(palette.begin(), palette.end(), colour) != palette.end())
            continue;
        // Reached only by a colour not seen before, so a full palette still accepts repeats; at 4
        // bits the 17th distinct colour throws.
        if (palette.size() == (1u << format.bitsPerPixel))
            throw std::invalid_argument("more colours than the palette holds");
        palette.push_back(colour);
    }
    return palette;
}

Bytes EncodePixels(const Image& image, const Format& format, const std::vector<std::uint32_t>& palette) {
    IndexOf indexOf(palette);
    switch (format.compression) {
        case Compression::Rle8:
        case Compression::Rle4:
        case Compression::Rle24: return EncodeRleRows(image, format, indexOf);
        case Compression::Huffman1d: return EncodeHuffmanRows(image, format, indexOf);
        case Compression::Jpeg:
        case Compression::Png: return format.embedded;
        default: break;
    }
    return EncodeRows(image, format, indexOf);
}

// The default masks have no alpha, so the spare high bits of 16- and 32-bit pixels stay zero
// unless bit fields are chosen.
Masks EffectiveMasks(const Format& format) {
    if (format.compression == Compression::BitFields || format.compression == Compression::AlphaBitFields)
        return format.masks;
    if (format.bitsPerPixel == 16)
        return {0x7C00, 0x03E0, 0x001F, 0};
    return {0xFF0000, 0x00FF00, 0x0000FF, 0};
}

// Under 5-5-5 a component of 128 is stored as 16 and returns as 132. A component whose mask is 0
// returns as 0, and alpha is not part of the result.
std::uint32_t ThroughMasks(std::uint32_t colour, const Masks& masks) {
    std::uint32_t widened = 0;
    for (auto [mask, shift] : {std::pair{masks.red, 16}, {masks.green, 8}, {masks.blue, 0}}) {
        Channel channel = ChannelOf(mask);
        widened |= Widen(Reduce(Component(colour, shift), channel), channel) << shift;
    }
    return widened;
}

}  // namespace bmpwriter

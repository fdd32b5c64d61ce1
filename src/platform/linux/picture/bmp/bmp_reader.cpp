/*
 * Brings the pixels of a BMP to a sink by one of three ways. Embedded JPEG and PNG go to their own
 * decoder, rows already in a usable form are passed on as pointers into the file, and the rest is
 * decoded to 0x00RRGGBB, top row first, in the shared buffer. A colour profile is applied on this
 * last way, to the palette before decoding or to the pixels after it.
 */
#include "bmp_reader.h"

#include "bit_fields.h"
#include "colour_profile.h"
#include "decode_buffer.h"
#include "embedded.h"
#include "huffman1d.h"
#include "palette.h"
#include "rle.h"
#include "wide_pixels.h"

namespace {

PixelRows FileRows(ByteSpan file, const BmpLayout& layout) {
    auto rowBytes = static_cast<std::ptrdiff_t>(BmpRowBytes(layout));
    // Bottom-up files store the top row last. With 3 rows of 16 bytes the top is at 32 and the
    // stride is -16, so the sink still gets rows from the top down.
    std::ptrdiff_t top = layout.topDown ? 0 : rowBytes * (layout.height - 1);
    return {layout.width,
            layout.height,
            layout.bitsPerPixel / 8,
            layout.topDown ? rowBytes : -rowBytes,
            file.data() + layout.bitsOffset + top,
            true};
}

void UnpackRow(const BmpLayout& layout, const Palette& palette, const BitFields& fields, const std::uint8_t* row,
               std::uint32_t* out) {
    int bits = layout.bitsPerPixel;
    if (bits <= 8)
        return UnpackIndexedRow(row, bits, layout.width, palette, out);
    if (bits == 64)
        return UnpackWideRow(row, layout.width, out);
    if (bits == 16 || bits == 32)
        return fields.UnpackRow(row, layout.width, out);
    // What remains is 24-bit, stored as blue, green, red. It comes here when a profile keeps the
    // rows from being used in place.
    for (int x = 0; x < layout.width; ++x, row += 3)
        out[x] = std::uint32_t(row[2]) << 16 | std::uint32_t(row[1]) << 8 | row[0];
}

void UnpackRows(ByteSpan file, const BmpLayout& layout, const Palette& palette, std::uint32_t* out) {
    // Built once for the picture, as for 16-bit pixels the constructor fills a table of 65536
    // colours.
    BitFields fields(layout.masks, layout.bitsPerPixel);
    std::size_t rowBytes = BmpRowBytes(layout);
    for (int stored = 0; stored < layout.height; ++stored) {
        int y = layout.topDown ? stored : layout.height - 1 - stored;
        UnpackRow(layout, palette, fields, file.data() + layout.bitsOffset + stored * rowBytes,
                  out + std::size_t(y) * layout.width);
    }
}

bool DecodeInto(ByteSpan file, const BmpLayout& layout, const Palette& palette, std::uint32_t* out) {
    ByteSpan bits = file.subspan(layout.bitsOffset);
    switch (layout.coding) {
        case BmpCoding::kRle8:
        case BmpCoding::kRle4:
        case BmpCoding::kRle24: return DecodeRle(bits, layout, palette, out);
        case BmpCoding::kHuffman1d: return DecodeHuffman1d(bits, layout, palette, out);
        default: UnpackRows(file, layout, palette, out); return true;
    }
}

}  // namespace

bool DecodeBmp(ByteSpan file, const BmpLayout& layout, const RowsSink& sink) {
    if (layout.coding == BmpCoding::kJpeg || layout.coding == BmpCoding::kPng)
        return DecodeEmbedded(file, layout, sink);
    if (BmpRowsInPlace(layout))
        return sink(FileRows(file, layout));
    std::size_t count = std::size_t(layout.width) * layout.height;
    std::uint32_t* out = DecodeBufferFor(count);
    Palette palette = ReadPalette(file, layout);
    // 64-bit pixels are linear sRGB by definition. Of palette pictures only
    // the palette need be converted.
    bool profiled = layout.profileSize != 0 && layout.bitsPerPixel != 64;
    // Without a profile both numbers are 0, which gives an empty span.
    ByteSpan profile = file.subspan(layout.profileAt, layout.profileSize);
    // Must precede DecodeInto, which copies palette colours into the pixels.
    if (profiled && layout.bitsPerPixel <= 8)
        ApplyColourProfile(profile, layout.intent, palette.data(), palette.size());
    // A null buffer or a failed decode ends here, before the sink has been given anything.
    if (!out || !DecodeInto(file, layout, palette, out))
        return false;
    if (profiled && layout.bitsPerPixel > 8)
        ApplyColourProfile(profile, layout.intent, out, count);
    return sink({layout.width, layout.height, 4, std::ptrdiff_t(layout.width) * 4,
                 reinterpret_cast<const std::uint8_t*>(out), true});
}

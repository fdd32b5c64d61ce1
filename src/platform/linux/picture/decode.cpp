/*
 * Sends a plain BMP, or the one member taken out of a bitmap array, through the same chain: read
 * the layout, check that the bits are complete, decode to the sink.
 */
#include "decode.h"

#include <vector>

#include "bitmap_array.h"
#include "bmp_reader.h"

namespace {

bool DecodePlainBmp(ByteSpan file, const RowsSink& sink) {
    BmpLayout layout;
    return ReadBmpLayout(file, 0, &layout) && BmpBitsComplete(file, layout) && DecodeBmp(file, layout, sink);
}

}  // namespace

bool DecodePicture(ByteSpan file, int screenWidth, int screenHeight, const RowsSink& sink) {
    if (!IsBitmapArray(file)) return DecodePlainBmp(file, sink);
    // Rows may be handed out where they lie in these bytes, so the vector must live until the sink
    // has returned.
    std::vector<std::uint8_t> member;
    return ExtractArrayMember(file, screenWidth, screenHeight, &member) && DecodePlainBmp(member, sink);
}

bool DecodePictureBytes(ByteSpan file, int screenWidth, int screenHeight, Picture* out) {
    // Filled apart from the result, so a failed decode leaves `*out` unchanged.
    Picture decoded;
    RowsSink sink = [&decoded](const PixelRows& rows) {
        decoded.width = rows.width;
        decoded.height = rows.height;
        decoded.pixels.resize(static_cast<std::size_t>(rows.width) * rows.height);
        ConvertRows(rows, 0, 0, rows.width, rows.height, decoded.pixels.data());
        return true;
    };
    if (!DecodePicture(file, screenWidth, screenHeight, sink)) return false;
    *out = std::move(decoded);
    return true;
}

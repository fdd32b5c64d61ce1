/*
 * Decodes a picture file, reducing a bitmap array to its best member first, so that both kinds
 * take the same path of reading headers, checking bits and decoding.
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
    if (!IsBitmapArray(file))
        return DecodePlainBmp(file, sink);
    // Must outlive the sink call, since rows in place point into it.
    std::vector<std::uint8_t> member;
    return ExtractArrayMember(file, screenWidth, screenHeight, &member) && DecodePlainBmp(member, sink);
}

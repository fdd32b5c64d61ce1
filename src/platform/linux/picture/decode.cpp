#include "decode.h"

#include <vector>

#include "bitmap_array.h"
#include "os2_header.h"
#include "pixbuf_decoder.h"

namespace {

bool DecodePlainBmp(ByteSpan file, const RowsSink& sink) {
    BmpLayout layout;
    if (!ReadBmpLayout(file, 0, &layout) || !BmpBitsComplete(file, layout)) return false;
    if (!HasShortOs2Header(layout)) return DecodeWithPixbuf(file, layout, sink);
    std::vector<std::uint8_t> widened;
    if (!WidenOs2Header(file, layout, &widened) || !ReadBmpLayout(widened, 0, &layout)) return false;
    return DecodeWithPixbuf(widened, layout, sink);
}

}  // namespace

bool DecodePicture(ByteSpan file, int screenWidth, int screenHeight, const RowsSink& sink) {
    if (!IsBitmapArray(file)) return DecodePlainBmp(file, sink);
    std::vector<std::uint8_t> member;
    return ExtractArrayMember(file, screenWidth, screenHeight, &member) && DecodePlainBmp(member, sink);
}

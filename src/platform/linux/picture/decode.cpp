#include "decode.h"

#include <vector>

#include "bitmap_array.h"
#include "os2_header.h"
#include "pixbuf_decoder.h"

namespace {

bool DecodePlainBmp(ByteSpan file, const PixelTarget& target) {
    BmpLayout layout;
    if (!ReadBmpLayout(file, 0, &layout) || !BmpBitsComplete(file, layout)) return false;
    if (!HasShortOs2Header(layout)) return DecodeWithPixbuf(file, layout, target);
    std::vector<std::uint8_t> widened;
    if (!WidenOs2Header(file, layout, &widened) || !ReadBmpLayout(widened, 0, &layout)) return false;
    return DecodeWithPixbuf(widened, layout, target);
}

}  // namespace

bool DecodePicture(ByteSpan file, int screenWidth, int screenHeight, const PixelTarget& target) {
    if (!IsBitmapArray(file)) return DecodePlainBmp(file, target);
    std::vector<std::uint8_t> member;
    return ExtractArrayMember(file, screenWidth, screenHeight, &member) && DecodePlainBmp(member, target);
}

bool DecodePictureBytes(ByteSpan file, int screenWidth, int screenHeight, Picture* out) {
    Picture decoded;
    PixelTarget target = [&decoded](int width, int height) {
        decoded.width = width;
        decoded.height = height;
        decoded.pixels.resize(static_cast<std::size_t>(width) * height);
        return decoded.pixels.data();
    };
    if (!DecodePicture(file, screenWidth, screenHeight, target)) return false;
    *out = std::move(decoded);
    return true;
}

// Picture decoding as the decoding child runs it, on any bytes. Besides not
// crashing: a decoded picture has the size its headers say, within limits,
// with opaque 0x00RRGGBB pixels; the file our own code rebuilds (a bitmap
// array's member) reads back as a plain file with all its bits.
#include <cstdint>
#include <vector>

#include "bitmap_array.h"
#include "decode.h"
#include "picture_limits.h"
#include "require.h"

namespace {

struct Screen {
    int width;
    int height;
};
constexpr Screen kScreens[] = {{1, 1}, {640, 480}, {1024, 768}, {7680, 4320}};
constexpr Screen kDecodeScreen = {1024, 768};

// Larger pictures decode the same way, only slower: a megapixel keeps each
// run short. Their headers are still read and checked.
constexpr std::int64_t kDecodedPixelsCap = 1 << 20;

// The member that would be decoded for each screen, as a plain file.
void CheckMembers(ByteSpan file) {
    for (Screen screen : kScreens) {
        std::vector<std::uint8_t> member;
        if (!ExtractArrayMember(file, screen.width, screen.height, &member))
            continue;
        BmpLayout layout;
        Require(ReadBmpLayout(member, 0, &layout), "a chosen member reads as a plain file");
        Require(BmpBitsComplete(member, layout), "a chosen member holds all its pixel bits");
    }
}

// The layout of the plain file that decoding reaches, if any.
bool DecodedLayout(ByteSpan file, BmpLayout* layout) {
    if (!IsBitmapArray(file))
        return ReadBmpLayout(file, 0, layout);
    std::vector<std::uint8_t> member;
    return ExtractArrayMember(file, kDecodeScreen.width, kDecodeScreen.height, &member) &&
           ReadBmpLayout(member, 0, layout);
}

void CheckPicture(const Picture& picture, const BmpLayout& layout) {
    Require(picture.width == layout.width && picture.height == layout.height, "the size the headers say");
    Require(PictureSizeAllowed(picture.width, picture.height), "a size within limits");
    Require(picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height, "every pixel");
    for (std::uint32_t pixel : picture.pixels)
        Require(pixel <= 0xFFFFFF, "pixels are 0x00RRGGBB");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan file(data, size);
    BmpLayout layout;
    if (IsBitmapArray(file))
        CheckMembers(file);

    bool readable = DecodedLayout(file, &layout);
    if (readable && static_cast<std::int64_t>(layout.width) * layout.height > kDecodedPixelsCap)
        return 0;
    Picture picture;
    if (DecodePictureBytes(file, kDecodeScreen.width, kDecodeScreen.height, &picture)) {
        Require(readable, "only a file whose headers read decodes");
        CheckPicture(picture, layout);
    }
    return 0;
}

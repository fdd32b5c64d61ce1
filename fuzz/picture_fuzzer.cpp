// Picture decoding as the decoding child runs it, on any bytes. Besides not
// crashing: a decoded picture has the size its headers say, within limits,
// with opaque 0x00RRGGBB pixels; the file our own code rebuilds (a bitmap
// array's member) reads back as a plain file with all its bits; a short
// OS/2 2.x header reads as the full one with the missing fields zero.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bmp/bitmap_array.h"
#include "bmp/decode.h"
#include "decoded_picture.h"
#include "bmp/picture_limits.h"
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

bool IsShortOs2Header(std::uint32_t size) {
    return size >= 16 && size < 64 && size != 40 && size != 52 && size != 56;
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The file with its short header made 64 bytes: the fields it holds whole
// (a field it cuts counts as absent), then zeros; what follows moves along.
std::vector<std::uint8_t> FullHeaderForm(ByteSpan file, const BmpLayout& layout) {
    std::size_t headerEnd = kFileHeaderSize + layout.infoSize, growth = 64 - layout.infoSize;
    std::vector<std::uint8_t> full(file.begin(), file.begin() + kFileHeaderSize + 16);
    for (std::size_t field = 16; field < 64; field += 4)
        for (std::size_t i = 0; i < 4; ++i)
            full.push_back(field + 4 <= layout.infoSize ? file[kFileHeaderSize + field + i] : 0);
    full.insert(full.end(), file.begin() + headerEnd, file.end());
    Put32(full, 10, static_cast<std::uint32_t>(layout.bitsOffset + growth));
    Put32(full, kFileHeaderSize, 64);
    return full;
}

void CheckShortHeader(ByteSpan file, bool decoded, const Picture& picture) {
    BmpLayout layout;
    if (IsBitmapArray(file) || !ReadBmpLayout(file, 0, &layout) || !IsShortOs2Header(layout.infoSize) ||
        layout.bitsOffset < kFileHeaderSize + layout.infoSize || layout.bitsOffset > UINT32_MAX - 64)
        return;
    Picture full;
    std::vector<std::uint8_t> fullForm = FullHeaderForm(file, layout);
    bool fullDecoded = DecodePictureBytes(fullForm, kDecodeScreen.width, kDecodeScreen.height, &full);
    Require(fullDecoded == decoded, "a short header decodes as the full one does");
    Require(!decoded || full.pixels == picture.pixels, "a short header shows what the full one shows");
}

// What the process that shows a picture reads of a file's head, knowing its
// size, when it reads the rows itself: what the whole file's headers say.
bool CheckPlainHead(ByteSpan file) {
    BmpLayout plain, whole;
    if (!ReadPlainBmpLayout(file.first(std::min(file.size(), kPlainHeadSize)), file.size(), &plain))
        return false;
    Require(ReadBmpLayout(file, 0, &whole) && BmpRowsInPlace(whole) && BmpBitsComplete(file, whole),
            "rows read in place are in place by the whole file's headers too");
    Require(plain.width == whole.width && plain.height == whole.height && plain.topDown == whole.topDown &&
                plain.bitsPerPixel == whole.bitsPerPixel && plain.bitsOffset == whole.bitsOffset,
            "the head reads as the whole file does");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan file(data, size);
    BmpLayout layout;
    if (IsBitmapArray(file))
        CheckMembers(file);

    bool plain = CheckPlainHead(file);
    bool readable = DecodedLayout(file, &layout);
    if (readable && static_cast<std::int64_t>(layout.width) * layout.height > kDecodedPixelsCap)
        return 0;
    Picture picture;
    bool decoded = DecodePictureBytes(file, kDecodeScreen.width, kDecodeScreen.height, &picture);
    Require(decoded || !plain, "a picture whose rows are read in place decodes");
    if (decoded) {
        Require(readable, "only a file whose headers read decodes");
        CheckPicture(picture, layout);
    }
    CheckShortHeader(file, decoded, picture);
    return 0;
}

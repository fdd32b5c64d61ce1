// Bad bytes are refused without harm: no crash, no hang, no partial picture,
// and the caller's picture stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "byte_patch.h"
#include "bmp/decode.h"
#include "decoded_picture.h"
#include "temporary_folder.h"
#include "variants.h"

namespace {

using bmpwriter::Compression;
using bmpwriter::Format;
using bmpwriter::Header;

// The name also becomes the test's name, so it must be unique among the cases.
struct BadFile {
    std::string name;
    Bytes bytes;
};

// The odd default size makes uncompressed rows need padding: 13 pixels of 24 bits take 39 bytes,
// padded to 40. The negative sizes in BadFiles, -13 and -7, are this width and height with the
// sign turned.
Bytes Written(Format format, int width = 13, int height = 7) {
    return bmpwriter::WriteBmp(PatternFor(format, width, height), format);
}

Format With(int bits, Compression compression = Compression::None, Header header = Header::Windows, int size = 64) {
    Format format;
    format.bitsPerPixel = bits;
    format.compression = compression;
    format.header = header;
    format.headerSize = size;
    return format;
}

// A file cut at the end of each of its parts and in the middle of its bits.
void AddCuts(std::vector<BadFile>& cases, const std::string& name, const Bytes& bytes) {
    // Both boundaries are read from the file itself, so the same cuts fit headers of different
    // lengths. With a 16-byte header the info header ends at 30 and is cut at 28, just before its
    // bit count.
    std::size_t bitsAt = Get32(bytes, kBitsOffset);
    std::size_t infoEnd = 14 + Get32(bytes, kInfoSize);
    // Ten bytes stop right before the field that says where the bits start. Without a colour table
    // the header's end and the bits' start can coincide, and that cut then keeps the headers whole
    // but no pixel. The check in the loop drops a cut that would leave nothing or the whole file.
    for (auto [where, size] : {std::pair<const char*, std::size_t>{"file-header", 10},
                               {"info-header", infoEnd - 2},
                               {"colour-table", (infoEnd + bitsAt) / 2},
                               {"bits-middle", (bitsAt + bytes.size()) / 2},
                               {"last-byte", bytes.size() - 1}})
        if (size > 0 && size < bytes.size())
            cases.push_back({name + "-cut-in-" + where, Cut(bytes, size)});
}

// Two members are the least that give a link from one array header to another, which the link
// cases in BadFiles then bend.
Bytes BitmapArray() {
    Format format = With(8, Compression::None, Header::Os2Info2);
    return bmpwriter::WriteBitmapArray({{PatternFor(format), format, 640, 480}, {PatternFor(format), format, 0, 0}});
}

// One member of 16-bit alpha bit fields in a 40-byte header, its pixels at
// the start of the file, and the file ending inside its alpha mask.
Bytes ArrayCutInAlphaMask() {
    Format format = bmpwriter::WithMasks(With(16), {0x0F00, 0x00F0, 0x000F, 0xF000});
    format.compression = Compression::AlphaBitFields;
    Bytes array = bmpwriter::WriteBitmapArray({{PatternFor(format, 2, 1), format, 0, 0}});
    // The member's bits offset is at 14 + 10 = 24; setting it to 0 keeps the pixels inside the
    // shortened file, so the mask is what is missing. The cut at 14 + 14 + 40 + 14 = 82 keeps the
    // array, file and info headers, three 4-byte masks and 2 bytes of the fourth.
    return Cut(Set32(array, 14 + kBitsOffset, 0), 14 + 14 + 40 + 14);
}

std::vector<BadFile> BadFiles() {
    // These fixtures are valid files that the cases start from. Set16, Set32 and Cut take their
    // bytes by value, so one fixture can serve several cases without carrying over an edit.
    const Bytes win24 = Written(With(24));
    const Bytes os2Core8 = Written(With(8, Compression::None, Header::Os2Core));
    const Bytes os2Short16 = Written(With(4, Compression::None, Header::Os2Info2, 16));
    const Bytes rle8 = Written(With(8, Compression::Rle8));
    const Bytes rle4 = Written(With(4, Compression::Rle4));
    const Bytes os2Full1 = Written(With(1, Compression::None, Header::Os2Info2));
    const Bytes os2Full24 = Written(With(24, Compression::None, Header::Os2Info2));
    const Bytes array = BitmapArray();
    const Bytes wide = Written(With(64));
    const Bytes rle24 = Written(With(24, Compression::Rle24, Header::Os2Info2));
    const Bytes huffman = Written(With(1, Compression::Huffman1d, Header::Os2Info2));
    Format alphaFields = bmpwriter::WithMasks(With(32), {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
    alphaFields.compression = Compression::AlphaBitFields;
    const Bytes alpha = Written(alphaFields);
    const Bytes fields565 = Written(bmpwriter::WithMasks(With(16), {0xF800, 0x07E0, 0x001F, 0}));
    // Offsets are plain numbers where no constant fits: 18 and 20 are the 16-bit width and height
    // of an OS/2 1.x header, and 54 = 14 + 40 is where the first mask follows a 40-byte header.
    // The mask 0xF0F0 has two separate runs of ones. For the link to itself, the first link gives
    // the second member's offset, and that same offset is written into the second member's own
    // link.
    std::vector<BadFile> cases = {
        {"zero-bytes", {}},
        {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'}},
        {"signature-only", Bytes{'B', 'M'}},
        {"png-bytes", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
        {"wider-than-any-screen", Set32(win24, kWidth, 100000)},
        {"side-over-limit", Set32(win24, kWidth, 16385)},
        {"too-many-pixels", Set32(Set32(win24, kWidth, 10000), kHeight, 10000)},
        {"os2-1x-largest-size", Set16(Set16(os2Core8, 18, 0xFFFF), 20, 0xFFFF)},
        {"zero-width", Set32(win24, kWidth, 0)},
        {"zero-height", Set32(win24, kHeight, 0)},
        {"negative-width", Set32(win24, kWidth, static_cast<std::uint32_t>(-13))},
        {"most-negative-height", Set32(win24, kHeight, 0x80000000u)},
        {"os2-2x-negative-height", Set32(os2Short16, kHeight, static_cast<std::uint32_t>(-7))},
        {"bits-beyond-end", Set32(win24, kBitsOffset, 100000)},
        {"no-palette-entry", Set32(Written(With(8)), kBitsOffset, 54)},
        {"unknown-header-size", Set32(win24, kInfoSize, 200)},
        {"header-size-too-small", Set32(win24, kInfoSize, 8)},
        {"seven-bits-per-pixel", Set16(win24, kBitCount, 7)},
        {"rle8-with-4-bits", Set16(rle8, kBitCount, 4)},
        {"huffman-1d-of-plain-bits", Set32(os2Full1, kCompression, 3)},
        {"huffman-1d-of-plain-bits-40-byte-header", Set32(Written(With(1)), kCompression, 3)},
        {"huffman-1d-at-8-bits", Set32(Written(With(8, Compression::None, Header::Os2Info2)), kCompression, 3)},
        {"rle24-of-plain-bits", Set32(os2Full24, kCompression, 4)},
        {"rle24-of-plain-bits-40-byte-header", Set32(win24, kCompression, 4)},
        {"png-with-a-bit-count", Set32(win24, kCompression, 5)},
        {"bit-fields-in-an-os2-header",
         Set32(Written(With(24, Compression::None, Header::Os2Info2, 44)), kCompression, 3)},
        {"unknown-compression", Set32(win24, kCompression, 7)},
        {"sixty-four-bits-in-an-os2-header", Set16(os2Full24, kBitCount, 64)},
        {"mask-with-a-hole", Set32(fields565, 54, 0xF0F0)},
        {"alpha-fields-at-24-bits", Set16(alpha, kBitCount, 24)},
        {"rle24-top-down", Set32(rle24, kHeight, static_cast<std::uint32_t>(-7))},
        {"rle24-stream-cut-before-end", Cut(rle24, rle24.size() - 2)},
        {"rle24-run-cut", Cut(rle24, Get32(rle24, kBitsOffset) + 3)},
        {"huffman-cut-in-rows", Cut(huffman, huffman.size() - 20)},
        {"rle8-stream-cut-before-end", Cut(rle8, rle8.size() - 2)},
        {"rle4-stream-cut-before-end", Cut(rle4, rle4.size() - 3)},
        {"array-cut-in-first-header", Cut(array, 20)},
        {"array-link-into-a-header", Set32(array, 6, 1)},
        {"array-link-to-itself", Set32(array, 6 + Get32(array, 6), Get32(array, 6))},
        {"array-link-beyond-end", Set32(array, 6, 1u << 30)},
        {"array-member-cut-in-its-alpha-mask", ArrayCutInAlphaMask()},
        {"array-of-icons-only", Set16(Set16(array, 14, 0x4943), 14 + Get32(array, 6), 0x4943)},
    };
    // The prefix keeps the names of the cuts apart, as in win-24-cut-in-last-byte and
    // win-64-cut-in-last-byte.
    AddCuts(cases, "win-24", win24);
    AddCuts(cases, "os2-1x-8", os2Core8);
    AddCuts(cases, "os2-2x-short16", os2Short16);
    AddCuts(cases, "win-rle8", rle8);
    AddCuts(cases, "win-64", wide);
    AddCuts(cases, "alpha-fields", alpha);
    return cases;
}

// GoogleTest finds this by argument type and prints the name for a failed case instead of the
// contents of the struct.
void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.name;
}

class MalformedFile : public testing::TestWithParam<BadFile> {};

TEST_P(MalformedFile, IsRefusedAndTheCallersPictureKept) {
    TemporaryFolder dir{"picture-test"};
    std::string path = dir.AddBytes("bad.bmp", GetParam().bytes);
    // A recognisable picture that no decode here should touch. Both decoders get the same one, so
    // a write by either shows in the checks below.
    Picture kept{1, 1, {0xABCDEF}};
    // Decodes the file in a child process, where a crash would show only as a failure; the call
    // after it decodes in the test process itself, where a crash would end the run.
    EXPECT_FALSE(DecodePictureFile(path.c_str(), 1920, 1080, &kept));
    EXPECT_FALSE(DecodePictureBytes(GetParam().bytes, 1920, 1080, &kept));
    EXPECT_EQ(kept.width, 1);
    EXPECT_EQ(kept.height, 1);
    EXPECT_EQ(kept.pixels, std::vector<std::uint32_t>{0xABCDEF});
}

INSTANTIATE_TEST_SUITE_P(Bytes, MalformedFile, testing::ValuesIn(BadFiles()),
                         [](const testing::TestParamInfo<BadFile>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so win-24-cut-in-last-byte becomes win_24_cut_in_last_byte.
                             // Two names that differ only in hyphen and underscore would clash.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace

namespace {

// A short OS/2 2.x header that stops inside a field holds no part of it:
// the half-present compression field must not turn plain pixels into RLE.
TEST(ShortOs2Header, AFieldCutByTheHeaderCountsAsAbsent) {
    bmpwriter::Format format;
    format.header = bmpwriter::Header::Os2Info2;
    // The fields up to the bit count take 16 bytes, so 19 leaves three of the four compression
    // bytes inside the header.
    format.headerSize = 19;
    format.bitsPerPixel = 8;
    bmpwriter::Image white{4, 2, std::vector<std::uint32_t>(8, 0xFFFFFF)};
    Bytes bytes = bmpwriter::WriteBmp(white, format);
    // Byte 14 + 16 = 30 is where the compression field starts. Being little-endian, a 1 here would
    // read as 1, RLE8, if the missing fourth byte were taken as zero.
    bytes[14 + 16] = 1;  // what would be the low byte of "RLE8"
    Picture picture;
    ASSERT_TRUE(DecodePictureBytes(bytes, 1920, 1080, &picture));
    EXPECT_EQ(picture.pixels, white.pixels);
}

}  // namespace

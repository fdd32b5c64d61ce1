// Of a bitmap array, the member that best fits the screen is shown, exactly.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "byte_patch.h"
#include "bmp/decode.h"
#include "decoded_picture.h"
#include "temporary_folder.h"
#include "variants.h"

namespace {

using bmpwriter::ArrayMember;
using bmpwriter::Format;
using bmpwriter::Header;

// The pixel size comes first, then the screen size recorded for the member, where 0 by 0 names no
// screen. Rows that leave out the depth get 8 bits.
struct Member {
    int width;
    int height;
    int displayWidth;
    int displayHeight;
    int bitsPerPixel = 8;
};

// Index 0 gives 0x102030, index 1 gives 0x204060 and index 2 gives 0x306090. Adding 1 keeps the
// first member from being black.
std::uint32_t ColourOf(std::size_t index) {
    return 0x102030u * static_cast<std::uint32_t>(index + 1);
}

// Fills each member with the one colour of its index, so a single decoded pixel tells which member
// was shown.
Bytes ArrayOf(const std::vector<Member>& members) {
    std::vector<ArrayMember> written;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        Format format;
        format.header = Header::Os2Info2;
        format.bitsPerPixel = m.bitsPerPixel;
        bmpwriter::Image image{m.width, m.height,
                               std::vector<std::uint32_t>(static_cast<std::size_t>(m.width) * m.height, ColourOf(i))};
        written.push_back({image, format, m.displayWidth, m.displayHeight});
    }
    return bmpwriter::WriteBitmapArray(written);
}

// Walks the chain from the start of the file: the four bytes at offset 6 of an array header hold
// the file offset of the next. Index 0 reads nothing and gives 0. The index must name a written
// member, as the walk does not look for the chain's end.
std::size_t MemberAt(const Bytes& array, std::size_t index) {
    std::size_t at = 0;
    while (index-- > 0)
        at = Get32(array, at + 6);
    return at;
}

struct Choice {
    std::string name;
    std::vector<Member> members;
    int screenWidth;
    int screenHeight;
    std::size_t chosen;
};

const std::vector<Member> kScreens = {{640, 480, 640, 480}, {1024, 768, 1024, 768}, {800, 600, 0, 0}};

std::vector<Choice> Choices() {
    // With kScreens, 900 by 700 matches no recorded screen and 800 by 600 does not cover it, so
    // 1024 by 768 at index 1 is due. For 320 by 200 all three cover, and the smallest, index 0, is
    // due.
    return {
        {"made_for_the_screen", kScreens, 1024, 768, 1},
        {"made_for_the_smaller_screen", kScreens, 640, 480, 0},
        {"exactly_covering", kScreens, 800, 600, 2},
        {"smallest_covering", kScreens, 900, 700, 1},
        {"largest_when_none_covers", kScreens, 1920, 1080, 1},
        {"smallest_covering_a_small_screen", kScreens, 320, 200, 0},
        {"made_for_beats_size", {{320, 240, 1920, 1080}, {1920, 1080, 0, 0}}, 1920, 1080, 0},
        {"more_colours_at_equal_size", {{64, 64, 0, 0, 8}, {64, 64, 0, 0, 24}, {64, 64, 0, 0, 4}}, 800, 600, 1},
        {"first_of_equals", {{64, 64, 0, 0}, {64, 64, 0, 0}}, 800, 600, 0},
    };
}

void PrintTo(const Choice& choice, std::ostream* out) {
    *out << choice.name;
}

class MemberChoice : public testing::TestWithParam<Choice> {};

TEST_P(MemberChoice, ShowsTheBestFit) {
    const Choice& choice = GetParam();
    const Member& expected = choice.members[choice.chosen];
    Picture picture;
    ASSERT_TRUE(DecodePictureBytes(ArrayOf(choice.members), choice.screenWidth, choice.screenHeight, &picture));
    EXPECT_EQ(picture.width, expected.width);
    EXPECT_EQ(picture.height, expected.height);
    // Width and height cannot tell the 64 by 64 members apart; their colour can.
    EXPECT_EQ(picture.pixels.front(), ColourOf(choice.chosen));
    EXPECT_EQ(picture.pixels.back(), ColourOf(choice.chosen));
}

INSTANTIATE_TEST_SUITE_P(Arrays, MemberChoice, testing::ValuesIn(Choices()),
                         [](const testing::TestParamInfo<Choice>& info) { return info.param.name; });

// Members that are no picture we show are passed over, however well they fit.
TEST(BitmapArray, PassesOverMembersItCannotShow) {
    // The first two match the screen exactly and would win if they could be shown, so only passing
    // them over leads to the third.
    std::vector<Member> members = {{1024, 768, 1024, 768}, {1024, 768, 1024, 768}, {640, 480, 0, 0}};
    Bytes array = ArrayOf(members);
    array = Set16(array, MemberAt(array, 0) + 14, 0x4943);            // a colour icon, "CI"
    // Field offsets count from a member's own file header, which follows its 14-byte array header:
    // compression lies 14 + 30 = 44 bytes into the member.
    array = Set32(array, MemberAt(array, 1) + 14 + kCompression, 3);  // Huffman 1D, at 8 bits
    Picture picture;
    ASSERT_TRUE(DecodePictureBytes(array, 1024, 768, &picture));
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.pixels.front(), ColourOf(2));
}

// Members keep their own header kinds; each decodes to its pixels, also
// through the isolated file decoder.
TEST(BitmapArray, MembersOfEveryOs2HeaderDecodeExactly) {
    Format core;
    core.header = Header::Os2Core;
    core.bitsPerPixel = 8;
    Format shortInfo2;
    shortInfo2.header = Header::Os2Info2;
    // Sixteen bytes end right after the bit count, so this header has no compression field.
    shortInfo2.headerSize = 16;
    shortInfo2.bitsPerPixel = 4;
    Format rle;
    rle.header = Header::Os2Info2;
    rle.bitsPerPixel = 8;
    rle.compression = bmpwriter::Compression::Rle8;
    std::vector<ArrayMember> members = {{PatternFor(core), core, 640, 480},
                                        {PatternFor(shortInfo2), shortInfo2, 800, 600},
                                        {PatternFor(rle), rle, 1024, 768}};
    TemporaryFolder dir{"picture-test"};
    std::string path = dir.AddBytes("array.bmp", bmpwriter::WriteBitmapArray(members));
    // Each screen equals the recorded size of one member, so each member is chosen once.
    for (auto [screenWidth, screenHeight, index] : {std::tuple{640, 480, 0}, {800, 600, 1}, {1024, 768, 2}}) {
        Picture picture;
        ASSERT_TRUE(DecodePictureFile(path.c_str(), screenWidth, screenHeight, &picture)) << index;
        EXPECT_EQ(picture.pixels, PatternFor(members[index].format).pixels) << index;
    }
}

}  // namespace

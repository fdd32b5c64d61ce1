// Every BMP layout decodes to exactly the pixels that were written, through
// the isolated file decoder and in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "bmp/decode.h"
#include "decoded_picture.h"
#include "temporary_folder.h"
#include "variants.h"

namespace {

class EveryVariant : public testing::TestWithParam<Variant> {};

// The largest difference among red, green and blue; the top byte is left out. 0x102030 against
// 0x112530 differs by 1, 5 and 0, which gives 5.
int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

// The size is compared first, so that a picture of another shape ends here before its pixels are
// indexed. A failed ASSERT leaves only this function, and the calling test goes on.
void ExpectPixels(const Picture& picture, const bmpwriter::Image& expected, int tolerance = 0) {
    ASSERT_EQ(picture.width, expected.width);
    ASSERT_EQ(picture.height, expected.height);
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
        ASSERT_LE(ChannelDistance(picture.pixels[i], expected.pixels[i]), tolerance)
            << std::hex << picture.pixels[i] << " for " << expected.pixels[i] << std::dec << " at pixel "
            << i % expected.width << "," << i / expected.width;
}

TEST_P(EveryVariant, DecodesToTheWrittenPixels) {
    const bmpwriter::Format& format = GetParam().format;
    bmpwriter::Image image = PatternFor(format);
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, format);
    // A format may hold less than the pattern, as five bits cannot keep every 8-bit value, so the
    // decoders are held to these pixels and not to `image`.
    bmpwriter::Image expected = bmpwriter::ExpectedPixels(image, format);
    TemporaryFolder dir{"picture-test"};

    Picture fromFile;
    ASSERT_TRUE(DecodePictureFile(dir.AddBytes("picture.bmp", bytes).c_str(), 1920, 1080, &fromFile));
    ExpectPixels(fromFile, expected, GetParam().tolerance);

    Picture inProcess;
    ASSERT_TRUE(DecodePictureBytes(bytes, 1920, 1080, &inProcess));
    ExpectPixels(inProcess, expected, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Bmp, EveryVariant, testing::ValuesIn(AllVariants()),
                         [](const testing::TestParamInfo<Variant>& info) {
                             // GoogleTest takes only letters, digits and underscores in a name:
                             // "win-rle8-delta" runs as "win_rle8_delta".
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// All 2,073,600 pixels have to match exactly after coming through the file decoder.
TEST(LargePicture, ComesBackWhole) {
    bmpwriter::Format format;
    bmpwriter::Image image = PatternFor(format, 1920, 1080);
    TemporaryFolder dir{"picture-test"};
    Picture picture;
    ASSERT_TRUE(DecodePictureFile(dir.AddBytes("large.bmp", bmpwriter::WriteBmp(image, format)).c_str(), 1920, 1080,
                                  &picture));
    ExpectPixels(picture, image);
}

}  // namespace

// What the reader makes of streams and values no writer of ours produces:
// hand-made Huffman 1D bits, RLE runs past the edges, out-of-range 64-bit
// values, colour profiles, wrapped pictures that do not fit their header.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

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
using bmpwriter::Image;

constexpr std::uint32_t kWhite = 0xFFFFFF;

Format Of(int bits, Compression compression = Compression::None, Header header = Header::Windows) {
    Format format;
    format.bitsPerPixel = bits;
    format.compression = compression;
    format.header = header;
    return format;
}

// `file` with its pixel bits replaced.
Bytes WithBits(Bytes file, const Bytes& bits) {
    file.resize(Get32(file, kBitsOffset));
    file.insert(file.end(), bits.begin(), bits.end());
    return Set32(file, 2, static_cast<std::uint32_t>(file.size()));
}

// Bits written as '0' and '1' characters, most significant first, spaces ignored.
Bytes BitString(const std::string& text) {
    Bytes bytes;
    int count = 0;
    for (char bit : text) {
        if (bit == ' ')
            continue;
        if (count % 8 == 0)
            bytes.push_back(0);
        if (bit == '1')
            bytes.back() |= static_cast<std::uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    return bytes;
}

// A white-and-black OS/2 2.x Huffman 1D file of `width` x `height` whose bits are `bits`.
Bytes HuffmanFile(int width, int height, const std::string& bits) {
    Format format = Of(1, Compression::Huffman1d, Header::Os2Info2);
    Image image{width, height, std::vector<std::uint32_t>(std::size_t(width) * height, kWhite)};
    image.pixels.back() = 0;  // black is entry 1
    return WithBits(bmpwriter::WriteBmp(image, format), BitString(bits));
}

Picture Decoded(const Bytes& bytes) {
    Picture picture;
    EXPECT_TRUE(DecodePictureBytes(bytes, 1920, 1080, &picture));
    return picture;
}

// The codes here are typed from T.4's tables, not taken from ours: white 3
// is 1000, white 2 0111, black 2 11, black 3 10, white 0 00110101.
TEST(Huffman1d, HandMadeBitsDecode) {
    const std::string eol = "000000000001";
    // bottom row: an end of line, W3 B2 W3; top row: fill before its end of
    // line, then W0 B3 W2 B3 (starts black); no end of page
    Picture picture = Decoded(HuffmanFile(8, 2, eol + "1000 11 1000" + "0000" + eol + "00110101 10 0111 10"));
    const std::uint32_t w = kWhite, b = 0;
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{b, b, b, w, w, b, b, b, w, w, w, b, b, w, w, w}));
    // rows without any end of line
    EXPECT_EQ(Decoded(HuffmanFile(3, 1, "1000")).pixels, (std::vector<std::uint32_t>{w, w, w}));
}

TEST(Huffman1d, BadStreamsAreRefused) {
    const std::string eol = "000000000001";
    for (const std::string& bits : {eol + "10100",                  // white 9 in a row of 8
                                    eol + "1000 11 " + eol,         // an end of line inside the row
                                    eol + "1000 11 1000" + eol,     // the second row missing
                                    eol + "0000000000000000 1"}) {  // no code
        Picture picture;
        EXPECT_FALSE(DecodePictureBytes(HuffmanFile(8, 2, bits), 1920, 1080, &picture)) << bits;
    }
}

// Rows longer than the make-up codes of one colour: the codes both share,
// and 2560 repeated.
TEST(Huffman1d, LongRunsUseTheSharedMakeUpCodes) {
    Format format = Of(1, Compression::Huffman1d, Header::Os2Info2);
    Image image{5300, 3, std::vector<std::uint32_t>(5300 * 3, kWhite)};
    for (int x = 0; x < 1800; ++x)
        image.pixels[5300 + x] = 0;
    for (int x = 2000; x < 5300; ++x)
        image.pixels[2 * 5300 + x] = 0;
    EXPECT_EQ(Decoded(bmpwriter::WriteBmp(image, format)).pixels, image.pixels);
}

// 4 x 2 pictures of runs that reach past the right edge and deltas past
// the top: nothing wraps to the next row, and the stream may stop there.
TEST(Rle, RunsAndDeltasPastTheEdgesAreClipped) {
    Format rle8 = Of(8, Compression::Rle8);
    Image two{4, 2, {1, 2, 1, 2, 2, 1, 2, 1}};
    Bytes base8 = bmpwriter::WriteBmp(two, rle8);  // palette: 1 then 2
    Picture run = Decoded(WithBits(base8, {9, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(run.pixels, (std::vector<std::uint32_t>{1, 0, 0, 0, 2, 2, 2, 2}));
    Picture delta = Decoded(WithBits(base8, {0, 2, 200, 0, 2, 0, 0, 0, 2, 0, 0, 2, 1, 9}));
    EXPECT_EQ(delta.pixels, (std::vector<std::uint32_t>{1, 1, 0, 0, 0, 0, 0, 0}));
    Picture literal = Decoded(WithBits(base8, {0, 2, 3, 0, 0, 5, 1, 1, 1, 1, 1, 0, 0, 1}));
    EXPECT_EQ(literal.pixels, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 2}));

    Format rle4 = Of(4, Compression::Rle4);
    Picture run4 = Decoded(WithBits(bmpwriter::WriteBmp(two, rle4), {7, 0x01, 0, 1}));
    EXPECT_EQ(run4.pixels, (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 2, 1, 2}));

    Format rle24 = Of(24, Compression::Rle24, Header::Os2Info2);
    Picture run24 = Decoded(WithBits(bmpwriter::WriteBmp(two, rle24), {0, 2, 1, 1, 6, 0x56, 0x34, 0x12, 0, 1}));
    EXPECT_EQ(run24.pixels, (std::vector<std::uint32_t>{0, 0x123456, 0x123456, 0x123456, 0, 0, 0, 0}));
}

// Linear light past 1.0 is white, below 0 black.
TEST(SixtyFourBits, ValuesOutsideZeroToOneAreClamped) {
    Bytes file = bmpwriter::WriteBmp({4, 1, {0, 0, 0, 0}}, Of(64));
    Bytes bits;
    for (std::uint16_t value : {16384, 0x7FFF, 0x8000, 0xFF00, 8192, 0, 0, 8192})
        bits.insert(bits.end(), {std::uint8_t(value), std::uint8_t(value >> 8), 0, 0, 0, 0, 0, 0});
    Bytes pixels(bits.begin(), bits.begin() + 32);
    Picture picture = Decoded(WithBits(file, Bytes(bits.begin(), bits.begin() + 32)));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0xFF, 0xFF, 0, 0}));
}

TEST(BitFields, FullValueOfNarrowChannelsIsWhite) {
    for (std::uint32_t bits = 1; bits <= 3; ++bits) {
        std::uint32_t max = (1u << bits) - 1;
        Format format = bmpwriter::WithMasks(Of(16), {max << (2 * bits), max << bits, max, 0});
        EXPECT_EQ(Decoded(bmpwriter::WriteBmp({1, 1, {kWhite}}, format)).pixels[0], kWhite) << bits << " bits";
    }
}

std::uint32_t Swapped(std::uint32_t pixel) {
    return (pixel & 0xFF) | (pixel >> 8 & 0xFF00) | (pixel << 8 & 0xFF0000);
}

TEST(ColourProfile, AnEmbeddedProfileIsApplied) {
    Bytes profile = SwappingProfile();
    for (int bits : {8, 24, 32}) {
        Format format = Of(bits, Compression::None, Header::WindowsV5);
        format.profile = profile;
        Image image = PatternFor(format);
        TemporaryFolder dir{"picture-test"};
        Picture picture;
        std::string path = dir.AddBytes("p.bmp", bmpwriter::WriteBmp(image, format));
        ASSERT_TRUE(DecodePictureFile(path.c_str(), 1920, 1080, &picture));
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            for (int shift : {0, 8, 16})
                ASSERT_NEAR(int(picture.pixels[i] >> shift & 0xFF), int(Swapped(image.pixels[i]) >> shift & 0xFF), 2)
                    << bits << " bits, pixel " << i;
    }
}

TEST(ColourProfile, AProfileThatDoesNotReadIsPassedOver) {
    Format format = Of(24, Compression::None, Header::WindowsV5);
    format.profile = Bytes(200, 0x5A);
    Image image = PatternFor(format);
    EXPECT_EQ(Decoded(bmpwriter::WriteBmp(image, format)).pixels, image.pixels);
}

// Were the linked profile's file opened, the FIFO would block the decode
// until its time ran out.
TEST(ColourProfile, ALinkedProfileIsNeverOpened) {
    TemporaryFolder dir{"picture-test"};
    ASSERT_EQ(mkfifo((dir / "profile.icc").c_str(), 0600), 0);
    Format format = Of(8, Compression::None, Header::WindowsV5);
    format.linkedProfile = dir / "profile.icc";
    Image image = PatternFor(format);
    Picture picture;
    alarm(60);
    std::string path = dir.AddBytes("p.bmp", bmpwriter::WriteBmp(image, format));
    EXPECT_TRUE(DecodePictureFile(path.c_str(), 1920, 1080, &picture));
    alarm(0);
    EXPECT_EQ(picture.pixels, image.pixels);
}

// `jpeg` with its frame header saying `width` x `height`.
Bytes JpegFrameSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t at = Get32(jpeg, kBitsOffset); at + 9 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
            jpeg[at + 5] = std::uint8_t(height >> 8), jpeg[at + 6] = std::uint8_t(height);
            jpeg[at + 7] = std::uint8_t(width >> 8), jpeg[at + 8] = std::uint8_t(width);
            break;
        }
    return jpeg;
}

// The wrapped picture must be the size the header says, and whole; one that
// says it is larger is refused before any decoder makes room for it.
TEST(Wrapped, AnyOtherPictureIsRefused) {
    Format png = Wrapping(Of(0, Compression::Png, Header::WindowsV5));
    Bytes file = bmpwriter::WriteBmp(PatternFor(png), png);
    Format jpeg = Wrapping(Of(0, Compression::Jpeg, Header::WindowsV4));
    Bytes jpegFile = bmpwriter::WriteBmp(PatternFor(jpeg), jpeg);
    std::size_t pictureAt = Get32(file, kBitsOffset);
    for (const Bytes& bad : {Set32(file, kWidth, 12), Set32(file, kHeight, 8), Set32(file, kCompression, 4),
                             Cut(file, pictureAt + (file.size() - pictureAt) / 2), Cut(jpegFile, jpegFile.size() - 40),
                             Set32(file, 34, static_cast<std::uint32_t>(file.size())),
                             JpegFrameSize(jpegFile, 0xFF0D, 0x40FF), JpegFrameSize(jpegFile, 13, 0)}) {
        Picture picture;
        EXPECT_FALSE(DecodePictureBytes(bad, 1920, 1080, &picture));
    }
    Picture picture;
    EXPECT_TRUE(DecodePictureBytes(JpegFrameSize(jpegFile, 13, 7), 1920, 1080, &picture));  // found and unchanged
}

}  // namespace

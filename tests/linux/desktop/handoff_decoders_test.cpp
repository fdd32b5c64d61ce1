// What a desktop that decodes for itself is handed, read back with its own
// decoder, against what our reader makes of the original: the pixels the X
// root shows. Every BMP layout of the picture tests, and a bitmap array.
#include <stdexcept>

#include "bmpwriter.h"
#include "desktop_decoders.h"
#include "decoded_picture.h"
#include "session_env.h"
#include "variants.h"
#include "xvfb.h"

namespace {

// Of a bitmap array for a screen of unknown size, the largest member.
constexpr int kAnyScreen = 16384;

struct PictureCase {
    std::string name;
    std::string bytes;
};

void PrintTo(const PictureCase& picture, std::ostream* out) {
    *out << picture.name;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<PictureCase> AllPictures() {
    std::vector<PictureCase> cases;
    for (const Variant& variant : AllVariants())
        cases.push_back({variant.name, AsText(bmpwriter::WriteBmp(PatternFor(variant.format), variant.format))});
    bmpwriter::Format small = bmpwriter::Plain(8, bmpwriter::Header::Os2Info2, 16);
    bmpwriter::Format large = bmpwriter::Plain(24, bmpwriter::Header::Os2Info2, 16);
    cases.push_back({"os2-array", AsText(bmpwriter::WriteBitmapArray({
                                      {PatternFor(small), small, 640, 480},
                                      {PatternFor(large, 26, 14), large, 1024, 768},
                                  }))});
    return cases;
}

std::optional<Pixels> OurDecoding(const std::string& path) {
    Picture picture;
    if (!DecodePictureFile(path.c_str(), kAnyScreen, kAnyScreen, &picture))
        return std::nullopt;
    return Pixels{picture.width, picture.height, picture.pixels};
}

struct Decoder {
    const char* desktops;
    std::optional<Pixels> (*read)(const std::string& path);
};

const Decoder kDecoders[] = {
    {"GNOME, Cinnamon, MATE, Xfce, sway (gdk-pixbuf)", ReadWithPixbuf},
    {"KDE Plasma, LXQt (Qt)", ReadWithQt},
};

class HandedPictureTest : public SessionTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(HandedPictureTest, EachDesktopsDecoderReadsWhatTheXRootShows) {
    std::string hostPath = AddPicture("PICTURE.BMP", GetParam().bytes);
    SetEnv("XDG_CURRENT_DESKTOP", "KDE");
    AddRecordingProgram("plasma-apply-wallpaperimage");

    ASSERT_EQ(Change("PICTURE.BMP").text, "TRUE");

    std::optional<Pixels> ours = OurDecoding(hostPath);
    ASSERT_TRUE(ours);
    for (const Decoder& decoder : kDecoders) {
        std::optional<Pixels> read = decoder.read(HandedOff().string());
        ASSERT_TRUE(read) << decoder.desktops;
        EXPECT_EQ(*read, *ours) << decoder.desktops;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HandedPictureTest, testing::ValuesIn(AllPictures()),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A 2:1 picture on a 16:9 screen: LXQt is handed the screen as the X root
// fills it, whatever mode its profile has.
TEST_F(SessionTest, LxqtIsHandedTheScreenAsTheXRootFillsIt) {
    Xvfb server({"-screen", "0", "160x90x24"});
    ASSERT_TRUE(server.started());
    SetEnv("DISPLAY", server.name());
    bmpwriter::Image wide{40, 20, {}};
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x)
            wide.pixels.push_back(x < 10 ? 0xff0000 : x < 30 ? 0x00ff00 | std::uint32_t(y * 12) : 0x0000ff);
    AddPicture("WIDE.BMP", AsText(bmpwriter::WriteBmp(wide, bmpwriter::Format{})));
    SetEnv("XDG_CURRENT_DESKTOP", "LXQt");
    AddRecordingProgram("pcmanfm-qt");
    ASSERT_EQ(Change("WIDE.BMP").text, "TRUE");
    std::optional<Pixels> handed = ReadWithQt(HandedOff().string());

    SetEnv("XDG_CURRENT_DESKTOP", std::nullopt);
    ASSERT_EQ(Change("WIDE.BMP").text, "TRUE");

    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->width, 160);
    EXPECT_EQ(RootWindowPixels(server.name()), handed);
}

}  // namespace

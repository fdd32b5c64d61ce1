// Real headless sway shown the layouts its decoder (gdk-pixbuf, in swaybg)
// refuses: through the hand-off they fill the screen as on the X root.

#include "bmpwriter.h"
#include "session_env.h"
#include "sway_servers.h"

namespace {

struct SwayPicture {
    const char* label;
    std::string (*bytes)();
};

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const bmpwriter::Format kShortHeader = bmpwriter::Plain(24, bmpwriter::Header::Os2Info2, 16);

const SwayPicture kSwayPictures[] = {
    {"Os2ShortHeader", [] { return AsText(bmpwriter::WriteBmp(QuartersImage(), kShortHeader)); }},
    // The largest member is taken for a screen of unknown size; the other
    // is black.
    {"BitmapArray",
     [] {
         bmpwriter::Image black{16, 9, std::vector<std::uint32_t>(16 * 9, 0)};
         return AsText(bmpwriter::WriteBitmapArray({{black, bmpwriter::Plain(8, bmpwriter::Header::Os2Info2), 640, 480},
                                                    {QuartersImage(), kShortHeader, 1024, 768}}));
     }},
};

class HandOffSwayTest : public SessionTest, public testing::WithParamInterface<SwayPicture> {};

TEST_P(HandOffSwayTest, ThePictureFillsTheScreen) {
    HeadlessCompositor sway(Compositor::Sway, root / "sway-runtime", "");
    ASSERT_FALSE(sway.swaySocket().empty()) << sway.log();
    AddPicture("PICTURE.BMP", GetParam().bytes());
    SetEnv("SWAYSOCK", sway.swaySocket());
    SetEnv("XDG_RUNTIME_DIR", sway.runtime().string());
    UseStateFolder(sway.runtime() / "state");
    SetEnv("XDG_CURRENT_DESKTOP", "sway");

    ChildResult change = Change("PICTURE.BMP", sway.identity());

    EXPECT_EQ(change.text, "TRUE") << change.errors;
    std::optional<Screen> shot = sway.ShootUntil(ShowsQuarters);
    ASSERT_TRUE(shot) << sway.log();
    EXPECT_TRUE(ShowsQuarters(*shot)) << sway.log();
}

INSTANTIATE_TEST_SUITE_P(Layouts, HandOffSwayTest, testing::ValuesIn(kSwayPictures),
                         [](const testing::TestParamInfo<SwayPicture>& info) { return info.param.label; });

}  // namespace

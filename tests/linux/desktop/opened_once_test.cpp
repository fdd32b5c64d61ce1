// A change opens its picture once, as it is handed to the desktop object:
// a desktop that decodes the picture (the X root, the hand-off, the
// layer-shell holder) reads that open file, so its name taken by another
// file before the change is shown changes nothing.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "background_holder.h"
#include "bmpwriter.h"
#include "change_outcome.h"
#include "desktop_decoders.h"
#include "os2api.h"
#include "session_env.h"
#include "xvfb.h"

namespace {

constexpr int kWidth = 16, kHeight = 9;
// None of them red, sway's own background in the compositor tests.
constexpr std::uint32_t kNamed = 0x00ff00, kNamedNext = 0xffff00, kSwappedIn = 0x0000ff;

bool AllOf(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
    return !pixels.empty() &&
           std::all_of(pixels.begin(), pixels.end(), [colour](std::uint32_t p) { return p == colour; });
}

std::string Flat(std::uint32_t colour, const bmpwriter::Format& format) {
    bmpwriter::Image image{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, colour)};
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, format);
    return std::string(bytes.begin(), bytes.end());
}

// One change of SKY.BMP, its name given to `other` as soon as the desktop
// object has taken the change.
std::string ChangeThenSwap(const std::string& hostPath, const std::string& other) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    BOOL taken = WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), "BACKGROUND=C:\\OS2\\BITMAP\\SKY.BMP");
    bool swapped = std::rename(other.c_str(), hostPath.c_str()) == 0;
    bool shown = taken && AwaitChangeOutcome() == ChangeOutcome::Shown;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return shown && swapped ? "TRUE" : "FALSE";
}

TEST_F(SessionTest, APictureRenamedOverOnceTheChangeIsTakenStillShows) {
    struct Case {
        const char* what;
        bmpwriter::Format format;
        std::optional<std::string> session;  // the hand-off's desktop, or the X root
    } cases[] = {
        {"X root, read in place", bmpwriter::Plain(24), std::nullopt},
        {"X root, decoded in the child", bmpwriter::Plain(8), std::nullopt},
        {"handed off", bmpwriter::Plain(8), "KDE"},
    };
    Xvfb server({"-screen", "0", "32x18x24"});
    ASSERT_TRUE(server.started());
    SetEnv("DISPLAY", server.name());
    AddRecordingProgram("plasma-apply-wallpaperimage");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetEnv("XDG_CURRENT_DESKTOP", c.session);
        std::string named = AddPicture("SKY.BMP", Flat(kNamed, c.format));
        std::string other = AddPicture("OTHER.BMP", Flat(kSwappedIn, c.format));
        ASSERT_EQ(Isolated([&] { return ChangeThenSwap(named, other); }).text, "TRUE");
        std::optional<Pixels> shown = c.session ? ReadWithPixbuf(HandedOff().string())
                                                : RootWindowPixels(server.name());
        ASSERT_TRUE(shown);
        EXPECT_TRUE(AllOf(shown->values, kNamed));
    }
}

// The holder draws from the descriptor it is handed, whether it is started
// for the change or already running.
TEST_F(SessionTest, TheHolderShowsThePictureItsChangeOpened) {
    HeadlessCompositor sway(Compositor::Sway, root / "wayland", "");
    ASSERT_FALSE(sway.display().empty()) << sway.log();
    SetEnv("WAYLAND_DISPLAY", sway.display());
    SetEnv("XDG_RUNTIME_DIR", sway.runtime().string());
    SetEnv("SWAYSOCK", sway.swaySocket());     // for the holder to keep sway's own background clear
    fs::permissions(bitmaps, fs::perms::all);  // the change renames there as the compositor's user
    for (std::uint32_t colour : {kNamed, kNamedNext}) {
        SCOPED_TRACE(colour == kNamed ? "a new holder" : "the running holder");
        std::string named = AddPicture("SKY.BMP", Flat(colour, bmpwriter::Plain(8)));
        std::string other = AddPicture("OTHER.BMP", Flat(kSwappedIn, bmpwriter::Plain(8)));
        ASSERT_EQ(Isolated([&] { return ChangeThenSwap(named, other); }, sway.identity()).text, "TRUE");
        EXPECT_TRUE(WaitFor([&] {
            std::optional<Screen> screen = sway.Shoot();
            return screen && AllOf(screen->pixels, colour);
        }));
    }
    EXPECT_EQ(Holders(sway.runtime()).size(), 1u);
}

}  // namespace

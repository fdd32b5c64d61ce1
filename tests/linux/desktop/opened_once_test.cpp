// A change opens its picture once, as it is handed to the desktop object:
// a desktop that decodes the picture reads that open file, so its name
// taken by another file before the change is shown changes nothing.
#include <cstdio>
#include <optional>
#include <string>

#include "bmpwriter.h"
#include "change_outcome.h"
#include "desktop_decoders.h"
#include "os2api.h"
#include "session_env.h"
#include "xvfb.h"

namespace {

constexpr int kWidth = 16, kHeight = 9;
constexpr std::uint32_t kNamed = 0xff0000, kSwappedIn = 0x0000ff;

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
        std::optional<Pixels> shown = c.session ? ReadWithPixbuf(HandedOff().string()) : RootWindowPixels(server.name());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->values, std::vector<std::uint32_t>(shown->values.size(), kNamed));
    }
}

}  // namespace

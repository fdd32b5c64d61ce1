// Real xfdesktop drawing an Xfce desktop on Xvfb beside real xfwm4 with two
// workspaces, xfconfd started on a session bus of the test's own, from the
// profiles a user may have: each change shows on the screen.
#include <algorithm>
#include <fstream>

#include "background_program.h"
#include "bmpwriter.h"
#include "desktop_decoders.h"
#include "session_env.h"
#include "xvfb.h"

namespace {

// Runs Xfce's own programs against a private X server and session bus, then changes the background
// three times and compares the root window's pixels with each picture. The instantiation at the
// end feeds each profile to the one test, which writes it out as xfconf channel files. Order
// matters: the channel files come before the bus, the bus before the window manager and desktop,
// and a first drawing before any change.
constexpr int kWidth = 320, kHeight = 180;
// Xvfb is started with -wr, which paints the root white, so a pixel of another colour means the
// desktop has drawn. kStartColour differs from it, so the starting picture counts as a drawing
// too.
constexpr std::uint32_t kWhite = 0xffffff;
constexpr std::uint32_t kStartColour = 0x336699;
const char* const kPrograms[] = {"/usr/bin/xfdesktop", "/usr/bin/xfwm4", "/usr/bin/xfconf-query",
                                 "/usr/bin/dbus-daemon"};

// Where a path to the profile's own starting picture goes.
constexpr std::string_view kStart = "@START@";

// The label becomes the end of the test's name, so it has to be unique and made of letters, digits
// and underscores. An empty own channel means that no user file is written at all.
struct Profile {
    const char* label;
    // Properties of the system's defaults and of the user's own channel, as
    // xfconf keeps them.
    const char* defaults;
    const char* own;
};

const Profile kProfiles[] = {
    {"Fresh", "", ""},
    // Debian's, from desktop-base: no workspace level, which xfdesktop has
    // not read since 4.12.
    {"DebianDefaults",
     R"(<property name="backdrop" type="empty"><property name="screen0" type="empty">
          <property name="monitor0" type="empty">
            <property name="color-style" type="int" value="1"/>
            <property name="image-path" type="string" value="@START@"/>
            <property name="image-show" type="bool" value="true"/>
            <property name="last-image" type="string" value="@START@"/>
          </property>
          <property name="monitor1" type="empty">
            <property name="image-path" type="string" value="@START@"/>
            <property name="last-image" type="string" value="@START@"/>
          </property>
        </property></property>)",
     ""},
    // As xfdesktop 4.18 leaves it for one who keeps a background for each
    // workspace and has only ever seen the first.
    {"CarriedOver", "",
     R"(<property name="backdrop" type="empty">
          <property name="single-workspace-mode" type="bool" value="false"/>
          <property name="screen0" type="empty"><property name="monitorscreen" type="empty">
            <property name="workspace0" type="empty">
              <property name="color-style" type="int" value="0"/>
              <property name="image-style" type="int" value="1"/>
              <property name="last-image" type="string" value="@START@"/>
            </property>
          </property></property>
        </property>)"},
};

// Desktop icons would cover the picture.
constexpr const char* kNoIcons =
    R"(<property name="desktop-icons" type="empty"><property name="style" type="int" value="0"/></property>)";

// Two workspaces, and no compositing, which the root's pixels would not show.
constexpr const char* kWindowManager = R"(<property name="general" type="empty">
      <property name="workspace_count" type="int" value="2"/>
      <property name="use_compositing" type="bool" value="false"/>
    </property>)";

// Takes the properties by value because the markers are replaced in that copy. The path goes into
// the XML unescaped, so it must hold no ampersand, angle bracket or double quote.
void WriteChannel(const fs::path& folder, const std::string& name, std::string properties, const fs::path& start) {
    // Each round searches from the beginning, which ends only because the path put in does not
    // itself contain the marker. The DebianDefaults profile takes four rounds, CarriedOver one and
    // kWindowManager none.
    for (std::size_t at; (at = properties.find(kStart)) != std::string::npos;)
        properties.replace(at, kStart.size(), start.string());
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // program is started to read it.
    std::ofstream(folder / (name + ".xml"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"" << name << "\" version=\"1.0\">\n"
        << properties << "\n</channel>\n";
}

// The seed shifts all three channels, so no pixel keeps its colour from one picture to the next
// and an old picture cannot pass for a new one. The first pixel is 0x285a3c for seed 1 (40, 90,
// 60) and 0x50b478 for seed 2; for seed 3 green wraps from 270 to 14, giving 0x780eb4.
bmpwriter::Image Pattern(int seed) {
    bmpwriter::Image image{kWidth, kHeight, {}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.pixels.push_back(std::uint32_t((x * 7 + seed * 40) & 0xff) << 16 |
                                   std::uint32_t((y * 5 + seed * 90) & 0xff) << 8 |
                                   std::uint32_t(((x ^ y) + seed * 60) & 0xff));
    return image;
}

std::string BmpOf(const bmpwriter::Image& image) {
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, bmpwriter::Format{});
    return std::string(bytes.begin(), bytes.end());
}

class RealXfdesktopTest : public SessionTest, public testing::WithParamInterface<Profile> {};

// Pictures the size of the screen, which zooming leaves as they are.
TEST_P(RealXfdesktopTest, EveryChangeShowsOnEveryWorkspace) {
    for (const char* program : kPrograms)
        if (!fs::exists(program))
            GTEST_SKIP() << program << " is not installed";
    Xvfb server({"-screen", "0", std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-wr"});
    ASSERT_TRUE(server.started());
    SetEnv("DISPLAY", server.name());
    SetEnv("HOME", (root / "home").string());
    SetEnv("XDG_CACHE_HOME", (root / "cache").string());
    SetEnv("XDG_CONFIG_DIRS", (root / "system").string());
    SetEnv("NO_AT_BRIDGE", "1");
    fs::path start = root / "start.bmp";
    std::ofstream(start, std::ios::binary) << BmpOf({8, 8, std::vector<std::uint32_t>(64, kStartColour)});
    const fs::path channels = "xfce4/xfconf/xfce-perchannel-xml";
    WriteChannel(root / "system" / channels, "xfce4-desktop", std::string(kNoIcons) + GetParam().defaults, start);
    if (*GetParam().own != '\0')
        WriteChannel(root / "config" / channels, "xfce4-desktop", GetParam().own, start);
    WriteChannel(root / "system" / channels, "xfwm4", kWindowManager, start);
    fs::path bus = root / "bus";
    Background daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                       "--address=unix:path=" + bus.string()});
    // The daemon makes its socket some time after it starts, and a client started earlier would
    // find no bus to connect to.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(bus); }));
    SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
    Background windowManager({"/usr/bin/xfwm4"});
    Background desktop({"/usr/bin/xfdesktop"});
    std::optional<Pixels> shown;
    auto drawn = [](const Pixels& pixels) {
        return std::any_of(pixels.values.begin(), pixels.values.end(), [](std::uint32_t v) { return v != kWhite; });
    };
    // Without this wait the first change could come before xfdesktop is up.
    ASSERT_TRUE(WaitFor([&] { return (shown = RootWindowPixels(server.name())) && drawn(*shown); }))
        << "xfdesktop drew nothing";
    fs::create_symlink("/usr/bin/xfconf-query", programs / "xfconf-query");
    SetEnv("XDG_CURRENT_DESKTOP", "XFCE");

    // Declared outside the loop because the last picture is compared again after the workspace
    // switch.
    Pixels expected;
    for (int seed = 1; seed <= 3; ++seed) {
        bmpwriter::Image picture = Pattern(seed);
        std::string name = "PICTURE" + std::to_string(seed) + ".BMP";
        AddPicture(name, BmpOf(picture));
        ASSERT_EQ(Change(name).text, "TRUE") << name;
        expected = {kWidth, kHeight, picture.pixels};
        // xfdesktop redraws in its own time after the change has returned, so the screen is polled
        // instead of read once.
        EXPECT_TRUE(WaitFor([&] { return (shown = RootWindowPixels(server.name())) && *shown == expected; }))
            << name << " not shown; the first pixel is " << std::hex << (shown ? shown->values[0] : 0);
    }
    // Workspaces count from 0, so this is the second of the two that kWindowManager sets up.
    ASSERT_TRUE(ShowWorkspace(server.name(), 1));
    EXPECT_TRUE(WaitFor([&] { return (shown = RootWindowPixels(server.name())) && *shown == expected; }))
        << "not shown on the second workspace";
}

INSTANTIATE_TEST_SUITE_P(Profiles, RealXfdesktopTest, testing::ValuesIn(kProfiles),
                         [](const testing::TestParamInfo<Profile>& info) { return info.param.label; });

}  // namespace

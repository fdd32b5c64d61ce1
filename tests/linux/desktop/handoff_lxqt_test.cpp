// Real pcmanfm-qt drawing an LXQt desktop on Xvfb, its profile in the mode
// it has by default (stretch), which the version Debian ships keeps whatever
// mode it is given: the picture it is handed shows as the X root shows it.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "background_program.h"
#include "bmpwriter.h"
#include "desktop_decoders.h"
#include "session_env.h"
#include "xvfb.h"

namespace {

constexpr std::uint32_t kDesktopColour = 0x336699;

// The lxqt profile as Debian ships it, with no icons and a wallpaper of one
// colour to tell the desktop window by.
void WriteProfile(const fs::path& config, const fs::path& wallpaper) {
    bmpwriter::Image colour{8, 8, std::vector<std::uint32_t>(64, kDesktopColour)};
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(colour, bmpwriter::Format{});
    std::ofstream(wallpaper, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::ifstream shipped("/usr/share/pcmanfm-qt/lxqt/settings.conf");
    std::stringstream profile;
    for (std::string line; std::getline(shipped, line);) {
        if (line.starts_with("DesktopShortcuts="))
            line = "DesktopShortcuts=";
        else if (line.starts_with("Wallpaper="))
            line = "Wallpaper=" + wallpaper.string();
        else if (line.starts_with("WallpaperMode="))
            line = "WallpaperMode=stretch";
        profile << line << "\n";
    }
    fs::create_directories(config / "pcmanfm-qt" / "lxqt");
    std::ofstream(config / "pcmanfm-qt" / "lxqt" / "settings.conf") << profile.str();
}

bool WaitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kGenerousDeadline;
    while (!condition())
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

TEST_F(SessionTest, RealPcmanfmQtShowsThePictureAsTheXRootDoes) {
    if (!fs::exists("/usr/bin/pcmanfm-qt"))
        GTEST_SKIP() << "pcmanfm-qt is not installed";
    // pcmanfm-qt 1.2.1 dies of a division by zero on a screen much smaller.
    Xvfb server({"-screen", "0", "320x180x24"});
    ASSERT_TRUE(server.started());
    SetEnv("DISPLAY", server.name());
    SetEnv("HOME", (root / "home").string());
    fs::create_directories(root / "home" / "Desktop");
    WriteProfile(root / "config", root / "start.bmp");
    fs::path bus = root / "bus";
    Background daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                       "--address=unix:path=" + bus.string()});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus); }));
    SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
    fs::create_symlink("/usr/bin/pcmanfm-qt", programs / "pcmanfm-qt");
    Background desktop({"/usr/bin/pcmanfm-qt", "--desktop", "--profile=lxqt"});
    std::optional<Pixels> shown;
    ASSERT_TRUE(WaitUntil([&] {
        return (shown = RootWindowPixels(server.name())) && shown->values[0] == kDesktopColour;
    })) << (shown ? std::to_string(shown->values[0]) : "no root");
    // 2:1, in bands that stretching and zooming show differently.
    bmpwriter::Image wide{40, 20, {}};
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x)
            wide.pixels.push_back(x < 10 ? 0xff0000 : x < 30 ? 0x00ff00 | std::uint32_t(y * 12) : 0x0000ff);
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(wide, bmpwriter::Format{});
    AddPicture("WIDE.BMP", std::string(bytes.begin(), bytes.end()));

    SetEnv("XDG_CURRENT_DESKTOP", "LXQt");
    ASSERT_EQ(Change("WIDE.BMP").text, "TRUE");
    WaitUntil([&] { return (shown = RootWindowPixels(server.name())) && shown->values[0] != kDesktopColour; });
    desktop.Stop();
    SetEnv("XDG_CURRENT_DESKTOP", std::nullopt);
    ASSERT_EQ(Change("WIDE.BMP").text, "TRUE");

    EXPECT_EQ(shown, RootWindowPixels(server.name()));
}

}  // namespace

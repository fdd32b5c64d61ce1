/*
 * Checks how a drive letter becomes a host folder and how an OS/2 path is then found beneath that
 * folder. The root tests change only environment settings, while most of the path tests look up
 * real files in a temporary folder that the fixture fills. Expected results sit in tables, and
 * each failed check names its case. Settings are scoped objects, so they come undone in reverse
 * order when a case or test ends.
 */
#include "os2path.h"
#include "scoped_env.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

struct DriveRootCase {
    const char* what;
    std::optional<std::string> driveSetting;  // OS2_DRIVE_D
    std::optional<std::string> lowerSetting;  // OS2_DRIVE_d, which is not a setting
    std::optional<std::string> dataHome;
    char letter;
    std::string expected;
};

TEST(DriveRoot, FollowsSettingsThenDataHome) {
    const DriveRootCase cases[] = {
        {"own setting", "/mnt/os2d", std::nullopt, "/xdg", 'D', "/mnt/os2d"},
        {"letter in lower case", "/mnt/os2d", std::nullopt, "/xdg", 'd', "/mnt/os2d"},
        {"empty setting", "", std::nullopt, "/xdg", 'D', "/xdg/os2/drive_d"},
        {"lower-case name ignored", std::nullopt, "/mnt/lower", "/xdg", 'D', "/xdg/os2/drive_d"},
        {"data home", std::nullopt, std::nullopt, "/xdg", 'D', "/xdg/os2/drive_d"},
        {"relative data home", std::nullopt, std::nullopt, "xdg", 'D', "/home/u/.local/share/os2/drive_d"},
        {"empty data home", std::nullopt, std::nullopt, "", 'D', "/home/u/.local/share/os2/drive_d"},
        {"no data home", std::nullopt, std::nullopt, std::nullopt, 'D', "/home/u/.local/share/os2/drive_d"},
        {"digit", "/mnt/os2d", std::nullopt, "/xdg", '1', ""},
        {"colon", "/mnt/os2d", std::nullopt, "/xdg", ':', ""},
        {"nul", "/mnt/os2d", std::nullopt, "/xdg", '\0', ""},
    };
    // Fixes the fallback, so that a relative data home such as `xdg` gives
    // `/home/u/.local/share/os2/drive_d` whatever account runs the test.
    ScopedEnv home("HOME", "/home/u");
    for (const DriveRootCase& c : cases) {
        // Made afresh for each case and put back at the end of the loop body, so no case sees the
        // settings of the one before.
        ScopedEnv drive("OS2_DRIVE_D", c.driveSetting);
        ScopedEnv lower("OS2_DRIVE_d", c.lowerSetting);
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(DriveRoot(c.letter), c.expected) << c.what;
    }
}

TEST(DriveRoot, NoneWithoutSettingOrHome) {
    ScopedEnv drive("OS2_DRIVE_D", std::nullopt);
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    // HOME has to go as well, or the default under `.local/share` would still supply a root.
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(DriveRoot('D'), "");
}

// Drive K: holds OS2\BITMAP with two names that differ only in case, a file
// named etc at its root, and a link to its OS2 folder; an etc folder lies
// beside the root, where `..` must never reach.
class ResolveOs2PathTest : public testing::Test {
protected:
    void SetUp() override {
        scratch.AddFile("drive/OS2/BITMAP/Sky.bmp");
        scratch.AddFile("drive/OS2/BITMAP/sky.BMP");
        scratch.AddFile("drive/etc", "inside");
        scratch.AddFile("etc/passwd", "outside");
        // The target is relative, so it is looked up from the link's own folder and not from the
        // working directory.
        std::filesystem::create_directory_symlink("OS2", scratch / "drive/link");
    }

    std::string Root() const { return scratch / "drive"; }

    // Must stay the first member: the settings below are built from its path, and it is destroyed
    // after they are put back.
    TemporaryFolder scratch;
    ScopedEnv driveK{"OS2_DRIVE_K", scratch / "drive"};
    // A setting whose folder is not created, unlike N:, which this fixture gives no setting.
    ScopedEnv driveM{"OS2_DRIVE_M", scratch / "no-such-folder"};
};

struct ResolveCase {
    const char* os2Path;
    std::optional<std::string> underRoot;  // nullopt: the path does not exist
};

TEST_F(ResolveOs2PathTest, FindsEachComponentWithoutCaseInsideTheDrive) {
    // An exact name wins over one that differs in case; `SKY.BMP` matches neither exactly and
    // gives `Sky.bmp`, the first in byte order. Extra `..` parts stop at the root:
    // `K:\OS2\..\..\..\etc\passwd` arrives at the file drive/etc, which can hold no passwd,
    // although etc/passwd exists beside the drive.
    const ResolveCase cases[] = {
        {"K:\\OS2\\BITMAP\\sky.BMP", "/OS2/BITMAP/sky.BMP"},
        {"K:\\OS2\\BITMAP\\Sky.bmp", "/OS2/BITMAP/Sky.bmp"},
        {"K:\\os2\\bitmap\\SKY.BMP", "/OS2/BITMAP/Sky.bmp"},
        {"k:/OS2/Bitmap/sky.BMP", "/OS2/BITMAP/sky.BMP"},
        {"K:\\OS2/BITMAP\\\\sky.BMP", "/OS2/BITMAP/sky.BMP"},
        {"K:\\.\\OS2\\.\\BITMAP\\", "/OS2/BITMAP"},
        {"K:\\OS2\\BITMAP\\..\\..\\ETC", "/etc"},
        {"K:\\..\\..\\etc", "/etc"},
        {"K:..\\etc", "/etc"},
        {"K:\\OS2\\..\\..\\..\\etc\\passwd", std::nullopt},
        {"K:\\LINK\\bitmap\\sky.bmp", "/link/BITMAP/Sky.bmp"},
        {"K:\\", ""},
        {"K:", ""},
        {"K:\\OS2\\MISSING", std::nullopt},
        {"K:\\etc\\x", std::nullopt},
        {"M:\\", std::nullopt},
        {"N:\\", std::nullopt},
        {"\\OS2\\BITMAP", std::nullopt},
        {"OS2", std::nullopt},
        {"1:\\OS2", std::nullopt},
        {"", std::nullopt},
    };
    ScopedEnv dataHome("XDG_DATA_HOME", scratch / "xdg");
    for (const ResolveCase& c : cases) {
        // A failed lookup must leave the caller's string as it was, which this value shows.
        std::string hostPath = "unchanged";
        bool found = ResolveOs2Path(c.os2Path, &hostPath);
        EXPECT_EQ(found, c.underRoot.has_value()) << c.os2Path;
        EXPECT_EQ(hostPath, c.underRoot ? Root() + *c.underRoot : "unchanged") << c.os2Path;
    }
}

TEST_F(ResolveOs2PathTest, DefaultRootIsUsedOnceItExists) {
    ScopedEnv dataHome("XDG_DATA_HOME", scratch / "xdg");
    std::string hostPath;
    EXPECT_FALSE(ResolveOs2Path("N:\\", &hostPath));
    // The first lookup failed in this same process, so that failure must not be remembered once
    // the folder appears.
    scratch.AddFile("xdg/os2/drive_n/README");
    ASSERT_TRUE(ResolveOs2Path("n:\\readme", &hostPath));
    EXPECT_EQ(hostPath, scratch / "xdg/os2/drive_n/README");
}

TEST_F(ResolveOs2PathTest, RootGivenWithTrailingSlash) {
    // Hides the fixture's member of the same name and puts that member's value back when the test
    // ends.
    ScopedEnv driveK("OS2_DRIVE_K", Root() + "//");
    std::string hostPath;
    ASSERT_TRUE(ResolveOs2Path("K:\\etc", &hostPath));
    EXPECT_EQ(hostPath, Root() + "/etc");
}

TEST(ResolveOs2Path, NullPathDoesNotExist) {
    std::string hostPath;
    EXPECT_FALSE(ResolveOs2Path(nullptr, &hostPath));
}

}  // namespace

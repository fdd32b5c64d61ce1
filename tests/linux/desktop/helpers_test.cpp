// Xfce, KDE Plasma and LXQt through their own programs, played by stand-ins
// early on PATH that record the arguments they are given.
#include <chrono>
#include <fstream>
#include <thread>

#include "session_env.h"

namespace {

// One Xfce desktop of two monitors, the first with two workspaces, where
// only the first workspace has had an image style stored yet.
constexpr const char* kXfceProperties =
    "/backdrop/screen0/monitorHDMI-1/workspace0/color-style\n"
    "/backdrop/screen0/monitorHDMI-1/workspace0/image-style\n"
    "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
    "/backdrop/screen0/monitorHDMI-1/workspace1/last-image\n"
    "/backdrop/screen0/monitoreDP-1/workspace0/last-image\n"
    "/backdrop/single-workspace-mode\n"
    "/desktop-icons/style\n"
    "/last-image\n";

const std::string kHdmi0 = "/backdrop/screen0/monitorHDMI-1/workspace0/";
const std::string kHdmi1 = "/backdrop/screen0/monitorHDMI-1/workspace1/";
const std::string kEdp0 = "/backdrop/screen0/monitoreDP-1/workspace0/";

std::string ListingScript(const std::string& listing) {
    return "if [ \"$3\" = -l ]; then printf '%s' '" + listing + "'; exit 0; fi";
}

std::vector<Strings> XfceCalls(const std::string& path) {
    auto set = [](const std::string& property, const std::string& value) {
        return Strings{"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-s", value};
    };
    auto create = [](const std::string& property, const std::string& value) {
        return Strings{"xfconf-query", "-c", "xfce4-desktop", "-p", property,
                       "-n", "-t", "int", "-s", value};
    };
    return {{"xfconf-query", "-c", "xfce4-desktop", "-l"},
            set(kHdmi0 + "image-style", "5"),
            set(kHdmi0 + "last-image", path),
            create(kHdmi1 + "image-style", "5"),
            set(kHdmi1 + "last-image", path),
            create(kEdp0 + "image-style", "5"),
            set(kEdp0 + "last-image", path)};
}

struct HelperDesktop {
    const char* label;
    const char* sessionName;
    const char* program;
    std::vector<Strings> (*expectedCalls)(const std::string& hostPath);
};

const HelperDesktop kHelperDesktops[] = {
    {"Xfce", "XFCE", "xfconf-query", XfceCalls},
    {"Kde", "KDE", "plasma-apply-wallpaperimage",
     [](const std::string& path) {
         return std::vector<Strings>{{"plasma-apply-wallpaperimage", path}};
     }},
    {"Lxqt", "LXQt", "pcmanfm-qt",
     [](const std::string& path) {
         return std::vector<Strings>{
             {"pcmanfm-qt", "--set-wallpaper", path, "--wallpaper-mode=zoom"}};
     }},
};

class HelperTest : public SessionTest {
protected:
    // The stand-in runs `before` on every call, then answers (Xfce's
    // listing), then runs `then`.
    void UseDesktop(const HelperDesktop& desktop, const std::string& then = "exit 0",
                    const std::string& before = "") {
        SetEnv("XDG_CURRENT_DESKTOP", desktop.sessionName);
        AddRecordingProgram(desktop.program,
                            before + (std::string(desktop.program) == "xfconf-query"
                                          ? ListingScript(kXfceProperties) + "\n" + then
                                          : then));
    }
};

struct DesktopAndName {
    const HelperDesktop* desktop;
    std::string name;
};

class HelperNameTest : public HelperTest, public testing::WithParamInterface<DesktopAndName> {};

TEST_P(HelperNameTest, TheProgramGetsThePathAsOneArgumentOfItsOwn) {
    const HelperDesktop& desktop = *GetParam().desktop;
    AddPicture(GetParam().name);
    UseStateFolder(root / GetParam().name);
    UseDesktop(desktop);

    EXPECT_EQ(Change(GetParam().name).text, "TRUE");
    EXPECT_EQ(Calls(), desktop.expectedCalls(HandedOff()));
    EXPECT_FALSE(fs::exists("pwned"));
}

std::vector<DesktopAndName> AllDesktopsAndNames() {
    std::vector<DesktopAndName> cases;
    for (const HelperDesktop& desktop : kHelperDesktops)
        for (const std::string& name : PictureNames())
            cases.push_back({&desktop, name});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(StandIns, HelperNameTest, testing::ValuesIn(AllDesktopsAndNames()),
                         [](const testing::TestParamInfo<DesktopAndName>& info) {
                             return std::string(info.param.desktop->label) + "Name" +
                                    std::to_string(info.index % PictureNames().size());
                         });

class HelperDesktopTest : public HelperTest, public testing::WithParamInterface<HelperDesktop> {};

TEST_P(HelperDesktopTest, AFailingProgramFailsTheChangeAndTheNextOneWorks) {
    AddPicture("SKY.BMP");
    UseDesktop(GetParam(), "exit 1");
    EXPECT_EQ(Change("SKY.BMP").text, "FALSE");

    UseDesktop(GetParam());
    EXPECT_EQ(Change("SKY.BMP").text, "TRUE");
}

bool IsRunning(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// The change gives up after a few seconds and ends the program, with the
// child it started; the next change runs alone and does the change.
TEST_P(HelperDesktopTest, AHangingProgramIsEndedWithItsChildAtItsDeadline) {
    AddPicture("SKY.BMP");
    fs::path hung = root / "hung";
    UseDesktop(GetParam(), "exit 0",
               "if [ ! -e '" + hung.string() + "' ]; then /bin/sleep 600 & echo $! > '" + hung.string() +
                   "'; wait; fi\n");

    ChildResult run = Isolated([&] {
        std::string results = ChangeInThisProcess("SKY.BMP");
        return results + " " + ChangeInThisProcess("SKY.BMP");
    });

    EXPECT_EQ(run.text, "FALSE TRUE");
    pid_t sleeper = std::stoi(ReadFile(hung));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IsRunning(sleeper) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsRunning(sleeper));
    // The hung call once, and then the whole change that worked.
    std::vector<Strings> expected = GetParam().expectedCalls(HandedOff());
    expected.insert(expected.begin(), expected.front());
    EXPECT_EQ(Calls(), expected);
}

TEST_P(HelperDesktopTest, AProgramThatIsNotInstalledLeavesTheDesktopNotFound) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", GetParam().sessionName);
    std::ofstream(programs / GetParam().program) << "#!/bin/sh\nexit 0\n";  // not executable

    EXPECT_EQ(Change("SKY.BMP").text, "null");
}

INSTANTIATE_TEST_SUITE_P(StandIns, HelperDesktopTest, testing::ValuesIn(kHelperDesktops),
                         [](const testing::TestParamInfo<HelperDesktop>& info) {
                             return info.param.label;
                         });

TEST_F(HelperTest, AnXfceDesktopWithoutBackdropsFailsTheChange) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "XFCE");
    AddRecordingProgram("xfconf-query",
                        ListingScript("/desktop-icons/style\n/backdrop/last-image-x\n"));

    EXPECT_EQ(Change("SKY.BMP").text, "FALSE");
    EXPECT_EQ(Calls(), (std::vector<Strings>{{"xfconf-query", "-c", "xfce4-desktop", "-l"}}));
}

TEST_F(HelperTest, AnXfceSettingThatFailsEndsTheChange) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "XFCE");
    AddRecordingProgram("xfconf-query", ListingScript(kXfceProperties) + "\nexit 1");

    EXPECT_EQ(Change("SKY.BMP").text, "FALSE");
    EXPECT_EQ(Calls().size(), 2u);
}

}  // namespace

// Xfce, KDE Plasma and LXQt through their own programs, played by stand-ins
// early on PATH that record the arguments they are given.
#include <chrono>
#include <fstream>
#include <thread>

#include "session_env.h"
#include "xvfb.h"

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

// In a listing call the third argument is -l, and the script prints the list and exits 0 at once;
// in a setting call it is -p, so control falls through to whatever the caller appends. The listing
// stands in single quotes and must contain none itself.
std::string ListingScript(const std::string& listing) {
    return "if [ \"$3\" = -l ]; then printf '%s' '" + listing + "'; exit 0; fi";
}

// One listing and then two settings for each last-image under a workspace, style first: seven
// calls for kXfceProperties. A style the listing names is only set; a missing one is created with
// -n and its type, as for the second workspace. The bare /last-image and single-workspace-mode get
// no call.
std::vector<Strings> XfceCalls(const std::string& path) {
    auto set = [](const std::string& property, const std::string& value) {
        return Strings{"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-s", value};
    };
    auto create = [](const std::string& property, const std::string& value) {
        return Strings{"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t", "int", "-s", value};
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
         return std::vector<Strings>{{"pcmanfm-qt", "--set-wallpaper", path, "--wallpaper-mode=zoom"}};
     }},
};

class HelperTest : public SessionTest {
protected:
    // The stand-in runs `before` on every call, then answers (Xfce's
    // listing), then runs `then`.
    void UseDesktop(const HelperDesktop& desktop, const std::string& then = "exit 0", const std::string& before = "") {
        SetEnv("XDG_CURRENT_DESKTOP", desktop.sessionName);
        // Compared as std::string, since == on two char pointers would compare addresses. For Xfce
        // the listing exits before the closing part is reached, so a closing "exit 1" fails the
        // settings and not the listing, while the opening part runs ahead of both.
        AddRecordingProgram(desktop.program, before + (std::string(desktop.program) == "xfconf-query"
                                                           ? ListingScript(kXfceProperties) + "\n" + then
                                                           : then));
    }
};

// The pointer goes into kHelperDesktops, which lives as long as the program, so copies of a case
// stay valid.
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

// All names of one desktop come before the next desktop's; the test names below depend on this
// order.
std::vector<DesktopAndName> AllDesktopsAndNames() {
    std::vector<DesktopAndName> cases;
    for (const HelperDesktop& desktop : kHelperDesktops)
        for (const std::string& name : PictureNames())
            cases.push_back({&desktop, name});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(StandIns, HelperNameTest, testing::ValuesIn(AllDesktopsAndNames()),
                         [](const testing::TestParamInfo<DesktopAndName>& info) {
                             // The index modulo the number of names gives the name's place in the
                             // list, as a picture's name may hold characters that a test name
                             // cannot. With five names, index 7 would be KdeName2.
                             return std::string(info.param.desktop->label) + "Name" +
                                    std::to_string(info.index % PictureNames().size());
                         });

class HelperDesktopTest : public HelperTest, public testing::WithParamInterface<HelperDesktop> {};

TEST_P(HelperDesktopTest, AFailingProgramFailsTheChangeAndTheNextOneWorks) {
    AddPicture("SKY.BMP");
    UseDesktop(GetParam(), "exit 1");
    ChildResult failed = Change("SKY.BMP");
    EXPECT_EQ(failed.text, "FALSE");
    EXPECT_TRUE(failed.reports.ends_with(std::string(": ") + GetParam().program + " failed (exit status 1)\n"))
        << failed.reports;

    UseDesktop(GetParam());
    EXPECT_EQ(Change("SKY.BMP").text, "TRUE");
}

// The text reads like "1234 (sleep) S 1", and the name in brackets may itself hold a bracket, so
// the last one is found and the state letter is two places on. A zombie counts as ended, since it
// has only to be reaped; so does a process whose stat text is empty.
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
    // The marker file makes only the first call hang: it starts a sleeping child, writes the
    // child's process number to the file and waits. Later calls find the file and go straight on.
    // As this runs before the listing, on Xfce the call that hangs is the listing.
    UseDesktop(GetParam(), "exit 0",
               "if [ ! -e '" + hung.string() + "' ]; then /bin/sleep 600 & echo $! > '" + hung.string() +
                   "'; wait; fi\n");

    ChildResult run = Isolated([&] {
        std::string results = ChangeInThisProcess("SKY.BMP");
        return results + " " + ChangeInThisProcess("SKY.BMP");
    });

    EXPECT_EQ(run.text, "FALSE TRUE");
    std::size_t timedOut = run.reports.find(std::string(": ") + GetParam().program + " did not finish within 5 s\n");
    EXPECT_NE(timedOut, std::string::npos) << run.reports;
    // Searching from the timeout message onwards requires the success to be reported after it.
    EXPECT_NE(run.reports.find("\nkelvane: background shown again on ", timedOut), std::string::npos) << run.reports;
    pid_t sleeper = std::stoi(ReadFile(hung));
    // The child may take a moment to go after it is killed. Ten seconds is far less than its 600
    // of sleep, so the test cannot pass by the child finishing on its own.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IsRunning(sleeper) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsRunning(sleeper));
    // The hung call once, and then the whole change that worked.
    std::vector<Strings> expected = GetParam().expectedCalls(HandedOff());
    // The hung call is the first of the list, so it is put in front once more: eight calls on
    // Xfce, two on the others.
    expected.insert(expected.begin(), expected.front());
    EXPECT_EQ(Calls(), expected);
}

TEST_P(HelperDesktopTest, AProgramThatIsNotInstalledLeavesTheDesktopNotFound) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", GetParam().sessionName);
    // A file without the execute bit is passed over in the search of PATH, so this counts as no
    // program, and the result is null and not FALSE.
    std::ofstream(programs / GetParam().program) << "#!/bin/sh\nexit 0\n";  // not executable

    ChildResult change = Change("SKY.BMP");
    EXPECT_EQ(change.text, "null");
    std::string said = std::string(": ") + GetParam().program + " is not installed (not found on PATH)\n";
    EXPECT_TRUE(change.reports.ends_with(said)) << change.reports;
}

INSTANTIATE_TEST_SUITE_P(StandIns, HelperDesktopTest, testing::ValuesIn(kHelperDesktops),
                         [](const testing::TestParamInfo<HelperDesktop>& info) { return info.param.label; });

TEST_F(HelperTest, AnXfceDesktopWithoutBackdropsFailsTheChange) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "XFCE");
    // Neither entry counts: the first is not under /backdrop, and the second ends in last-image-x,
    // not last-image.
    AddRecordingProgram("xfconf-query", ListingScript("/desktop-icons/style\n/backdrop/last-image-x\n"));

    ChildResult change = Change("SKY.BMP");
    EXPECT_EQ(change.text, "FALSE");
    EXPECT_EQ(change.reports,
              "kelvane: background not changed on Xfce: xfconf-query lists no backdrop of "
              "xfdesktop (is xfdesktop running?)\n");
    EXPECT_EQ(Calls(), (std::vector<Strings>{{"xfconf-query", "-c", "xfce4-desktop", "-l"}}));
}

TEST_F(HelperTest, AnXfceSettingThatFailsEndsTheChange) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "XFCE");
    AddRecordingProgram("xfconf-query", ListingScript(kXfceProperties) + "\nexit 1");

    EXPECT_EQ(Change("SKY.BMP").text, "FALSE");
    // The listing and the first setting, which fails; the five settings after it are not tried.
    EXPECT_EQ(Calls().size(), 2u);
}

// On an X server with no backdrop in the channel yet, as xfdesktop 4.20
// leaves a fresh profile: the last-image xfdesktop reads is made for the
// one monitor (RandR's output "screen" on Xvfb) on each workspace the window
// manager tells, its style zoomed, whatever count the root claims.
struct Workspaces {
    const char* label;
    std::optional<std::string> told;  // _NET_NUMBER_OF_DESKTOPS
    int made;
};

class XfceWorkspacesTest : public HelperTest, public testing::WithParamInterface<Workspaces> {};

TEST_P(XfceWorkspacesTest, AFreshProfileGetsTheLastImageOfEachWorkspace) {
    Xvfb server({"-screen", "0", "320x180x24"});
    ASSERT_TRUE(server.started());
    if (GetParam().told) {
        // No window manager runs here; xprop sets the property one would set, as a 32-bit
        // cardinal.
        ASSERT_TRUE(RunAgainst(server, {"/usr/bin/xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set",
                                        "_NET_NUMBER_OF_DESKTOPS", *GetParam().told}));
    }
    SetEnv("DISPLAY", server.name());
    SetEnv("XDG_CURRENT_DESKTOP", "XFCE");
    AddRecordingProgram("xfconf-query", ListingScript("/desktop-icons/style\n"));
    AddPicture("SKY.BMP");

    EXPECT_EQ(Change("SKY.BMP").text, "TRUE");
    std::vector<Strings> expected = {{"xfconf-query", "-c", "xfce4-desktop", "-l"}};
    // Nothing is stored yet, so both properties are created with -n and a type. The Absurd case
    // expects 65 calls, the listing and two for each of 32 workspaces.
    for (int workspace = 0; workspace < GetParam().made; ++workspace) {
        std::string prefix = "/backdrop/screen0/monitorscreen/workspace" + std::to_string(workspace) + "/";
        expected.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", prefix + "image-style", "-n", "-t", "int",
                            "-s", "5"});
        expected.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", prefix + "last-image", "-n", "-t", "string",
                            "-s", HandedOff().string()});
    }
    EXPECT_EQ(Calls(), expected);
}

// A count of 0 is taken as one workspace, as is no count at all, and 4294967295, the largest a
// 32-bit value can hold, is cut to 32.
const Workspaces kWorkspaces[] = {
    {"NoWindowManager", std::nullopt, 1},
    {"Three", "3", 3},
    {"None", "0", 1},
    // No window manager offers more than 32, and each costs two settings.
    {"Absurd", "4294967295", 32},
};

INSTANTIATE_TEST_SUITE_P(Xvfb, XfceWorkspacesTest, testing::ValuesIn(kWorkspaces),
                         [](const testing::TestParamInfo<Workspaces>& info) { return info.param.label; });

}  // namespace

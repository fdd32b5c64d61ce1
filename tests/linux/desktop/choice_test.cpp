// Which desktop a change reaches, for the environments a session sets:
// seen from the desktops' side, so that exactly one of them must have the
// picture.
#include <cstdio>
#include <memory>

#include "change_outcome.h"
#include "desktop/x11/root.h"
#include "os2api.h"
#include "session_env.h"
#include "sway_servers.h"
#include "xvfb.h"

namespace {

// True when the root window names a background pixmap, as a setter of the X
// desktop conventions leaves it.
bool RootHasBackground(const Xvfb& server) {
    std::string command = "/usr/bin/xprop -display " + server.name() + " -root _XROOTPMAP_ID 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr)
        return false;
    std::string text;
    for (int c; (c = std::fgetc(output)) != EOF;)
        text += static_cast<char>(c);
    pclose(output);
    return text.find("pixmap id #") != std::string::npos;
}

enum class SwaySocket { None, Served, Stale };

struct Environment {
    const char* label;
    const char* currentDesktop;  // XDG_CURRENT_DESKTOP; nullptr for unset
    const char* desktopSession;  // DESKTOP_SESSION
    SwaySocket sway;
    Strings programs;            // the desktops' programs that are installed
    bool schemas;                // Debian's GSettings schemas are installed
    bool command;                // OS2_DESKTOP_COMMAND is set
    bool xServer;                // DISPLAY names a live X server
    const char* reached;         // the one desktop that has the picture; "none"
};

const Strings kAllPrograms = {"xfconf-query", "plasma-apply-wallpaperimage", "pcmanfm-qt"};

const Environment kEnvironments[] = {
    {"NothingNamed", nullptr, nullptr, SwaySocket::None, kAllPrograms, true, false, false, "none"},
    {"Gnome", "GNOME", nullptr, SwaySocket::None, {}, true, false, false, "gnome"},
    {"Ubuntu", "ubuntu:GNOME", "ubuntu", SwaySocket::None, {}, true, false, false, "gnome"},
    {"Budgie", "Budgie:GNOME", nullptr, SwaySocket::None, {}, true, false, false, "gnome"},
    {"Pantheon", "Pantheon", nullptr, SwaySocket::None, {}, true, false, false, "gnome"},
    {"Cinnamon", "X-Cinnamon", "cinnamon", SwaySocket::None, {}, true, false, false, "cinnamon"},
    {"Mate", "MATE", "mate", SwaySocket::None, {}, true, false, false, "mate"},
    {"Xfce", "XFCE", "xfce", SwaySocket::None, kAllPrograms, true, false, false, "xfconf-query"},
    {"Kde", "KDE", "plasma", SwaySocket::None, kAllPrograms, true, false, false, "plasma-apply-wallpaperimage"},
    {"Lxqt", "LXQt", "lxqt", SwaySocket::None, kAllPrograms, true, false, false, "pcmanfm-qt"},
    {"Sway", "sway", "sway", SwaySocket::Served, kAllPrograms, true, false, false, "sway"},
    {"SessionOnly", nullptr, "plasmawayland", SwaySocket::None, kAllPrograms, true, false, false,
     "plasma-apply-wallpaperimage"},
    {"CaseIgnored", "gnome", nullptr, SwaySocket::None, {}, true, false, false, "gnome"},
    {"UnknownEntriesPassedOver", "Hyprland::MATE", nullptr, SwaySocket::None, {}, true, false, false, "mate"},
    {"ListBeforeSession", "XFCE", "mate", SwaySocket::None, kAllPrograms, true, false, false, "xfconf-query"},
    {"NamedBeforeSwaySocket", "MATE", nullptr, SwaySocket::Served, {}, true, false, false, "mate"},
    {"ProgramMissingFallsThrough", "KDE:XFCE", nullptr, SwaySocket::None, {"xfconf-query"}, true, false,
     false, "xfconf-query"},
    {"SchemaMissingFallsThrough", "GNOME", "lxqt", SwaySocket::None, kAllPrograms, false, false,
     false, "pcmanfm-qt"},
    {"SchemaMissingNothingElse", "ubuntu:GNOME", nullptr, SwaySocket::None, {}, false, false, false, "none"},
    {"SwaySocketAfterNames", "KDE", nullptr, SwaySocket::Served, {}, true, false, false, "sway"},
    {"SwaySocketAlone", nullptr, nullptr, SwaySocket::Served, {}, true, false, false, "sway"},
    {"StaleSwaySocket", "sway", "mate", SwaySocket::Stale, {}, true, false, false, "mate"},
    {"StaleSwaySocketNothingElse", "sway", nullptr, SwaySocket::Stale, kAllPrograms, true, false, false, "none"},
    {"SessionBeforeXRoot", "MATE", nullptr, SwaySocket::None, {}, true, false, true, "mate"},
    {"XRootWhenNoSessionAnswers", "GNOME", nullptr, SwaySocket::None, {}, false, false, true, "xroot"},
    {"XRootWithoutNames", nullptr, nullptr, SwaySocket::None, kAllPrograms, true, false, true, "xroot"},
    {"CommandFirst", "GNOME", "gnome", SwaySocket::Served, kAllPrograms, true, true, false, "command"},
};

class ChoiceTest : public SessionTest, public testing::WithParamInterface<Environment> {
protected:
    void Arrange(const Environment& environment) {
        SetEnv("XDG_CURRENT_DESKTOP", OptionalText(environment.currentDesktop));
        SetEnv("DESKTOP_SESSION", OptionalText(environment.desktopSession));
        if (environment.sway != SwaySocket::None) {
            fs::path socket = root / "sway.sock";
            sway_ = std::make_unique<ServedSwaySocket>(socket, SwayReply::Success);
            if (environment.sway == SwaySocket::Stale)
                sway_.reset();  // the socket file stays, with no one behind it
            SetEnv("SWAYSOCK", socket.string());
        }
        for (const std::string& program : environment.programs)
            AddRecordingProgram(program, program == "xfconf-query"
                                             ? "[ \"$3\" = -l ] && echo /backdrop/screen0/monitor0/"
                                               "workspace0/last-image\nexit 0"
                                             : "");
        if (!environment.schemas)
            SetEnv("XDG_DATA_DIRS", (root / "nowhere").string());
        if (environment.xServer) {
            xServer_ = std::make_unique<Xvfb>(Strings{});
            ASSERT_TRUE(xServer_->started());
            SetEnv("DISPLAY", xServer_->name());
        }
        if (environment.command) {
            AddRecordingProgram("command");
            SetEnv("OS2_DESKTOP_COMMAND", "command");
        }
    }

    // Every desktop that has the picture now.
    Strings Reached() {
        Strings reached;
        for (const Strings& call : Calls())
            if (reached.empty() || reached.back() != call.front())
                reached.push_back(call.front());
        if (sway_ && !sway_->Messages().empty())
            reached.push_back("sway");
        if (xServer_ && RootHasBackground(*xServer_))
            reached.push_back("xroot");
        AddIfSet("gnome", "org.gnome.desktop.background", "picture-uri", &reached);
        AddIfSet("cinnamon", "org.cinnamon.desktop.background", "picture-uri", &reached);
        AddIfSet("mate", "org.mate.background", "picture-filename", &reached);
        return reached;
    }

private:
    static std::optional<std::string> OptionalText(const char* text) {
        return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    }

    void AddIfSet(const char* desktop, const char* schemaId, const char* key, Strings* reached) {
        Strings value = Settings(schemaId, {key});
        if (!value.empty() && value[0].ends_with("/kelvane/background-1.bmp"))
            reached->push_back(desktop);
    }

    std::unique_ptr<ServedSwaySocket> sway_;
    std::unique_ptr<Xvfb> xServer_;
};

TEST_P(ChoiceTest, ExactlyTheChosenDesktopHasThePicture) {
    AddPicture("SKY.BMP", QuartersBmp());
    ASSERT_NO_FATAL_FAILURE(Arrange(GetParam()));

    ChildResult change = Change("SKY.BMP");

    bool none = std::string(GetParam().reached) == "none";
    EXPECT_EQ(change.text, none ? "null" : "TRUE");
    EXPECT_EQ(Reached(), none ? Strings{} : Strings{GetParam().reached});
}

INSTANTIATE_TEST_SUITE_P(Environments, ChoiceTest, testing::ValuesIn(kEnvironments),
                         [](const testing::TestParamInfo<Environment>& info) { return info.param.label; });

}  // namespace

namespace {

// The X root is set only when it is the desktop chosen: a session desktop
// that answers first leaves it alone. The connection is the change's, and
// ends with it.
TEST_F(SessionTest, TheXServerIsConnectedOnlyWhenItsRootIsChosen) {
    Xvfb server{Strings{}};
    ASSERT_TRUE(server.started());
    SetEnv("DISPLAY", server.name());
    AddPicture("SKY.BMP");
    fs::path socket = root / "sway.sock";
    ServedSwaySocket sway(socket, SwayReply::Success);
    for (bool swayAnswers : {true, false}) {
        SetEnv("SWAYSOCK", swayAnswers ? std::optional<std::string>(socket.string()) : std::nullopt);
        HAB hab = WinInitialize(0);
        ASSERT_EQ(WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), "BACKGROUND=C:\\OS2\\BITMAP\\SKY.BMP"), TRUE);
        WinTerminate(hab);
        EXPECT_EQ(AwaitChangeOutcome(), ChangeOutcome::Shown);
        EXPECT_EQ(RootHasBackground(server), !swayAnswers) << "sway answers: " << swayAnswers;
        EXPECT_EQ(X11RootWindow(), 0u);
    }
}

}  // namespace

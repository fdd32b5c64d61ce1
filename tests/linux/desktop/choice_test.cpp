// Which desktop a change reaches, for the environments a session sets:
// seen from the desktops' side, so that exactly one of them must have the
// picture.
#include <memory>

#include "background_holder.h"
#include "change_outcome.h"
#include "desktop/x11/kept_root.h"
#include "os2api.h"
#include "root_background.h"
#include "session_env.h"
#include "sway_servers.h"
#include "xvfb.h"

namespace {

// SWAYSOCK is set for Served and for Stale but left alone for None. Stale leaves a socket file on
// disk with nobody listening, so a choice that only checked for the file would take sway where it
// must not.
enum class SwaySocket { None, Served, Stale };

// One row of the table, filled in by position: a new or moved field shifts the values after it,
// and the compiler would not notice neighbouring bools changing places.
struct Environment {
    const char* label;
    const char* currentDesktop;  // XDG_CURRENT_DESKTOP; nullptr for unset
    const char* desktopSession;  // DESKTOP_SESSION
    SwaySocket sway;
    // Each name becomes a recording script, and the recorded name is what Reached() gives back, so
    // a row whose desktop is set through a program puts that program's name in `reached`.
    Strings programs;     // the desktops' programs that are installed
    bool schemas;         // Debian's GSettings schemas are installed
    bool command;         // OS2_DESKTOP_COMMAND is set
    bool xServer;         // DISPLAY names a live X server
    // Must be spelled as Reached() spells it: a program's name, "command", "sway", "xroot",
    // "holder", "gnome", "cinnamon" or "mate". "none" stands for an empty list and for a change
    // whose result reads "null".
    const char* reached;  // the one desktop that has the picture; "none"
    bool layerShell;      // WAYLAND_DISPLAY names a compositor with the layer shell
    // Without the "kelvane: " in front and the line feed at the end, which the test adds. An empty
    // text demands that nothing at all is reported.
    const char* said;     // the report on standard error; "" for none
};

// Also given to rows that must not use them: in NothingNamed all three are installed and still
// nothing is reached, since an installed program alone does not make its desktop the chosen one.
const Strings kAllPrograms = {"xfconf-query", "plasma-apply-wallpaperimage", "pcmanfm-qt"};

// Rows that offer several desktops fix the order of choice. For KDE:XFCE with only xfconf-query
// installed, KDE is passed over and XFCE gets the picture. For KDE without its program a served
// sway socket is taken, but a layer shell is not, because KDE's own background would cover ours.
const Environment kEnvironments[] = {
    {"NothingNamed", nullptr, nullptr, SwaySocket::None, kAllPrograms, true, false, false, "none", false,
     "background not changed: no desktop found: OS2_DESKTOP_COMMAND not set; the session names no desktop "
     "Kelvane sets (XDG_CURRENT_DESKTOP not set, DESKTOP_SESSION not set); WAYLAND_DISPLAY not set; DISPLAY not set"},
    {"Gnome", "GNOME", nullptr, SwaySocket::None, {}, true, false, false, "gnome", false, ""},
    {"Ubuntu", "ubuntu:GNOME", "ubuntu", SwaySocket::None, {}, true, false, false, "gnome", false, ""},
    {"Budgie", "Budgie:GNOME", nullptr, SwaySocket::None, {}, true, false, false, "gnome", false, ""},
    {"Pantheon", "Pantheon", nullptr, SwaySocket::None, {}, true, false, false, "gnome", false, ""},
    {"Cinnamon", "X-Cinnamon", "cinnamon", SwaySocket::None, {}, true, false, false, "cinnamon", false, ""},
    {"Mate", "MATE", "mate", SwaySocket::None, {}, true, false, false, "mate", false, ""},
    {"Xfce", "XFCE", "xfce", SwaySocket::None, kAllPrograms, true, false, false, "xfconf-query", false, ""},
    {"Kde", "KDE", "plasma", SwaySocket::None, kAllPrograms, true, false, false, "plasma-apply-wallpaperimage", false,
     ""},
    {"Lxqt", "LXQt", "lxqt", SwaySocket::None, kAllPrograms, true, false, false, "pcmanfm-qt", false, ""},
    {"Sway", "sway", "sway", SwaySocket::Served, kAllPrograms, true, false, false, "sway", false, ""},
    {"SessionOnly", nullptr, "plasmawayland", SwaySocket::None, kAllPrograms, true, false, false,
     "plasma-apply-wallpaperimage", false, ""},
    {"CaseIgnored", "gnome", nullptr, SwaySocket::None, {}, true, false, false, "gnome", false, ""},
    {"UnknownEntriesPassedOver",
     "Hyprland::MATE",
     nullptr,
     SwaySocket::None,
     {},
     true,
     false,
     false,
     "mate",
     false,
     ""},
    {"ListBeforeSession", "XFCE", "mate", SwaySocket::None, kAllPrograms, true, false, false, "xfconf-query", false,
     ""},
    {"NamedBeforeSwaySocket", "MATE", nullptr, SwaySocket::Served, {}, true, false, false, "mate", false, ""},
    {"ProgramMissingFallsThrough",
     "KDE:XFCE",
     nullptr,
     SwaySocket::None,
     {"xfconf-query"},
     true,
     false,
     false,
     "xfconf-query",
     false,
     ""},
    {"SchemaMissingFallsThrough", "GNOME", "lxqt", SwaySocket::None, kAllPrograms, false, false, false, "pcmanfm-qt",
     false, ""},
    {"SchemaMissingNothingElse",
     "ubuntu:GNOME",
     nullptr,
     SwaySocket::None,
     {},
     false,
     false,
     false,
     "none",
     false,
     "background not changed on GNOME: its settings (org.gnome.desktop.background) are not installed"},
    {"SwaySocketAfterNames", "KDE", nullptr, SwaySocket::Served, {}, true, false, false, "sway", false, ""},
    {"SwaySocketAlone", nullptr, nullptr, SwaySocket::Served, {}, true, false, false, "sway", false, ""},
    {"StaleSwaySocket", "sway", "mate", SwaySocket::Stale, {}, true, false, false, "mate", false, ""},
    {"StaleSwaySocketNothingElse", "sway", nullptr, SwaySocket::Stale, kAllPrograms, true, false, false, "none", false,
     "background not changed: no desktop found: OS2_DESKTOP_COMMAND not set; the session names sway, but the "
     "socket SWAYSOCK names does not answer; WAYLAND_DISPLAY not set; DISPLAY not set"},
    {"SessionBeforeXRoot", "MATE", nullptr, SwaySocket::None, {}, true, false, true, "mate", false, ""},
    {"XRootWhenNoSessionAnswers", "GNOME", nullptr, SwaySocket::None, {}, false, false, true, "xroot", false, ""},
    {"XRootWithoutNames", nullptr, nullptr, SwaySocket::None, kAllPrograms, true, false, true, "xroot", false, ""},
    {"CommandFirst", "GNOME", "gnome", SwaySocket::Served, kAllPrograms, true, true, false, "command", false, ""},
    // Our own background where nothing else is named, or sway is; never
    // under a named desktop that draws its own over it.
    {"LayerShellWithoutNames", nullptr, nullptr, SwaySocket::None, kAllPrograms, true, false, false, "holder", true,
     ""},
    {"LayerShellForUnknownNames", "Hyprland", nullptr, SwaySocket::None, {}, true, false, false, "holder", true, ""},
    {"LayerShellForSway", "sway", nullptr, SwaySocket::None, {}, true, false, false, "holder", true, ""},
    {"KdeProgramMissingOverLayerShell",
     "KDE",
     "plasmawayland",
     SwaySocket::None,
     {},
     true,
     false,
     false,
     "none",
     true,
     "background not changed on KDE Plasma: plasma-apply-wallpaperimage is not installed (not found on PATH); "
     "Kelvane's own background would lie under KDE Plasma's"},
    {"GnomeSchemaMissingOverLayerShell",
     "GNOME",
     nullptr,
     SwaySocket::None,
     {},
     false,
     false,
     false,
     "none",
     true,
     "background not changed on GNOME: its settings (org.gnome.desktop.background) are not installed; Kelvane's "
     "own background would lie under GNOME's"},
    {"XfceProgramMissingOverLayerShell",
     "XFCE:sway",
     nullptr,
     SwaySocket::None,
     {},
     true,
     false,
     false,
     "holder",
     true,
     ""},
};

// Arrange() builds the session, the test makes one change, and Reached() then asks the places
// where a picture could have landed. The servers are members so that they are still running when
// Reached() queries them.
class ChoiceTest : public SessionTest, public testing::WithParamInterface<Environment> {
protected:
    // An ASSERT in here ends only this method, so the caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise the test would go on with a half-built session.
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
        // Only xfconf-query needs to answer: with -l as its third argument it lists one last-image
        // property for the change to set. The closing "exit 0" keeps the failed comparison in its
        // other calls from becoming the script's exit status.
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
        // A real sway supplies the layer shell, but its own socket is not passed on in SWAYSOCK,
        // and no row with a layer shell sets that variable, so the sway route stays closed.
        // XDG_RUNTIME_DIR goes with WAYLAND_DISPLAY because a plain display name is looked up in
        // that folder.
        if (environment.layerShell) {
            compositor_ = std::make_unique<HeadlessCompositor>(Compositor::Sway, root / "wayland", "");
            ASSERT_FALSE(compositor_->display().empty()) << compositor_->log();
            SetEnv("WAYLAND_DISPLAY", compositor_->display());
            SetEnv("XDG_RUNTIME_DIR", compositor_->runtime().string());
            identity_ = compositor_->identity();
        }
        if (environment.command) {
            AddRecordingProgram("command");
            SetEnv("OS2_DESKTOP_COMMAND", "command");
        }
    }

    // Every desktop that has the picture now.
    Strings Reached() {
        Strings reached;
        // Calls by one program that follow each other count once: xfconf-query run twice gives a
        // single entry. Runs of xfconf-query, pcmanfm-qt and xfconf-query again would give three
        // entries and fail the comparison.
        for (const Strings& call : Calls())
            if (reached.empty() || reached.back() != call.front())
                reached.push_back(call.front());
        if (sway_ && !sway_->Messages().empty())
            reached.push_back("sway");
        if (xServer_ && RootHasBackground(*xServer_))
            reached.push_back("xroot");
        if (compositor_ && !Holders(compositor_->runtime()).empty())
            reached.push_back("holder");
        // All three settings are read whatever the session names, so a picture stored for a
        // desktop that was not chosen shows up as an extra entry.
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
        // The ending fits both forms, a file URI for GNOME and Cinnamon and a plain path for MATE.
        // The empty check comes first because value[0] needs at least one value.
        if (!value.empty() && value[0].ends_with("/kelvane/background-1.bmp"))
            reached->push_back(desktop);
    }

    std::unique_ptr<ServedSwaySocket> sway_;
    std::unique_ptr<Xvfb> xServer_;
    std::unique_ptr<HeadlessCompositor> compositor_;

protected:
    std::optional<Identity> identity_;
};

TEST_P(ChoiceTest, ExactlyTheChosenDesktopHasThePicture) {
    AddPicture("SKY.BMP", QuartersBmp());
    ASSERT_NO_FATAL_FAILURE(Arrange(GetParam()));

    ChildResult change = Change("SKY.BMP", identity_);

    bool none = std::string(GetParam().reached) == "none";
    EXPECT_EQ(change.text, none ? "null" : "TRUE");
    // The whole list is compared, so a second desktop with the picture fails the test just as a
    // missing one does.
    EXPECT_EQ(Reached(), none ? Strings{} : Strings{GetParam().reached});
    std::string said = GetParam().said;
    EXPECT_EQ(change.reports, said.empty() ? "" : "kelvane: " + said + "\n");
}

INSTANTIATE_TEST_SUITE_P(Environments, ChoiceTest, testing::ValuesIn(kEnvironments),
                         [](const testing::TestParamInfo<Environment>& info) { return info.param.label; });

}  // namespace

namespace {

// The X root is set only when it is the desktop chosen: a session desktop
// that answers first leaves it alone, and no connection to it is made.
TEST_F(SessionTest, TheXServerIsConnectedOnlyWhenItsRootIsChosen) {
    Xvfb server{Strings{}};
    ASSERT_TRUE(server.started());
    SetEnv("DISPLAY", server.name());
    AddPicture("SKY.BMP");
    fs::path socket = root / "sway.sock";
    ServedSwaySocket sway(socket, SwayReply::Success);
    // The order matters. Once the second pass has set the root, the picture and the kept
    // connection are there to stay, so the pass in which sway answers must come first to find the
    // root untouched. DISPLAY names the live server in both passes; only SWAYSOCK changes.
    for (bool swayAnswers : {true, false}) {
        SetEnv("SWAYSOCK", swayAnswers ? std::optional<std::string>(socket.string()) : std::nullopt);
        HAB hab = WinInitialize(0);
        ASSERT_EQ(WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), "BACKGROUND=C:\\OS2\\BITMAP\\SKY.BMP"), TRUE);
        WinTerminate(hab);
        EXPECT_EQ(AwaitChangeOutcome(), ChangeOutcome::Shown);
        EXPECT_EQ(RootHasBackground(server), !swayAnswers) << "sway answers: " << swayAnswers;
        EXPECT_EQ(x11::KeptX11Root().Kept() != nullptr, !swayAnswers);
    }
}

}  // namespace

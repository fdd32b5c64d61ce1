// The Workplace Shell's desktop object on the host: the first desktop that is
// there to set, in order: the user's OS2_DESKTOP_COMMAND, then the session
// desktops the environment names (each through its own interface), then
// Kelvane's own background where the compositor offers the layer shell, then,
// outside Wayland, the X root window where DISPLAY names a server. Each
// change's outcome goes to the report of failed changes, with what was
// looked at when no desktop was found.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "change_report.h"
#include "desktop/command.h"
#include "desktop/gsettings_desktops.h"
#include "desktop/helper_desktops.h"
#include "desktop/sessions.h"
#include "desktop/sway.h"
#include "desktop/wayland/layer_shell.h"
#include "desktop/x11/root.h"
#include "desktop/xfce.h"
#include "environment.h"
#include "os2api.h"
#include "os2path.h"
#include "setup_text.h"

namespace {

constexpr PCSZ kDesktopObjectId = "<WP_DESKTOP>";

// Every desktop, its handle one more than its place here: the user's
// command, the X root, our own layer-shell background, then the session
// desktops in the order of SessionDesktop.
const HostDesktop* const kDesktops[] = {
    &kCommandDesktop, &kX11RootDesktop, &kLayerShellDesktop, &kGnomeDesktop, &kCinnamonDesktop,
    &kMateDesktop,    &kXfceDesktop,    &kKdeDesktop,        &kLxqtDesktop,  &kSwayDesktop,
};
constexpr std::size_t kFirstSessionDesktop = 3;
static_assert(std::size(kDesktops) == kFirstSessionDesktop + static_cast<std::size_t>(SessionDesktop::Sway) + 1);

// How the messages name them, in the same order.
constexpr const char* kDesktopNames[] = {
    "OS2_DESKTOP_COMMAND", "the X root window", "Kelvane's layer-shell background", "GNOME", "Cinnamon",
    "MATE",                "Xfce",              "KDE Plasma",                       "LXQt",  "sway",
};
static_assert(std::size(kDesktopNames) == std::size(kDesktops));

const HostDesktop* SessionDesktopOf(SessionDesktop session) {
    return kDesktops[kFirstSessionDesktop + static_cast<std::size_t>(session)];
}

std::string NameOf(const HostDesktop* desktop) {
    return kDesktopNames[std::find(std::begin(kDesktops), std::end(kDesktops), desktop) - std::begin(kDesktops)];
}

// A variable as the messages show it: its name and value.
std::string VariableAsSet(const char* variable) {
    std::string_view value = EnvValue(variable);
    std::string name(variable);
    return value.empty() ? name + " not set" : name + " \"" + std::string(value) + "\"";
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

// The desktop chosen, or, when there is none, the desktop that failed and
// why (the desktop empty when none was found).
struct Choice {
    const HostDesktop* desktop = nullptr;
    std::string failedOn;
    std::string why;
};

// The order of choice, all of it.
Choice ChosenDesktop() {
    if (kCommandDesktop.answers())
        return {&kCommandDesktop, {}, {}};
    std::vector<std::string> looked = {"OS2_DESKTOP_COMMAND not set"};
    // A named desktop other than sway draws its own background over any
    // layer-shell surface, so ours would be there and never seen.
    std::string hidingDesktop, hidingWhy;
    // Our own background replaces sway's; the named desktops whose own
    // settings hold the background keep them. Under Wayland the X root is
    // Xwayland's, which no one sees.
    std::vector<SessionDesktop> named = NamedSessionDesktops();
    for (SessionDesktop session : named) {
        if (session == SessionDesktop::Sway && kLayerShellDesktop.answers())
            return {&kLayerShellDesktop, {}, {}};
        TakeNotedFailure();  // sway's own answer says more
        const HostDesktop* desktop = SessionDesktopOf(session);
        if (desktop->answers())
            return {desktop, {}, {}};
        std::string why = TakeNotedFailure();
        looked.push_back("the session names " + NameOf(desktop) + (why.empty() ? "" : ", but " + why));
        if (session != SessionDesktop::Sway && hidingDesktop.empty()) {
            hidingDesktop = NameOf(desktop);
            hidingWhy = why;
        }
    }
    if (named.empty())
        looked.push_back("the session names no desktop Kelvane sets (" + VariableAsSet("XDG_CURRENT_DESKTOP") + ", " +
                         VariableAsSet("DESKTOP_SESSION") + ")");
    if (hidingDesktop.empty()) {
        if (kLayerShellDesktop.answers())
            return {&kLayerShellDesktop, {}, {}};
        std::string why = TakeNotedFailure();
        looked.push_back(InWaylandSession() ? VariableAsSet("WAYLAND_DISPLAY") + (why.empty() ? "" : ": " + why)
                                            : "WAYLAND_DISPLAY not set");
    }
    if (InWaylandSession())
        looked.push_back("the X root is not used under Wayland");
    else if (kX11RootDesktop.answers())
        return {&kX11RootDesktop, {}, {}};
    else
        looked.push_back(EnvValue("DISPLAY").empty() ? "DISPLAY not set" : VariableAsSet("DISPLAY") + " cannot be opened");
    if (!hidingDesktop.empty())
        return {nullptr, hidingDesktop,
                (hidingWhy.empty() ? "it cannot be set" : hidingWhy) +
                    (InWaylandSession() ? "; Kelvane's own background would lie under " + hidingDesktop + "'s" : "")};
    return {nullptr, "", "no desktop found: " + Joined(looked)};
}

HOBJECT HandleOf(const HostDesktop* desktop) {
    return HOBJECT(std::find(std::begin(kDesktops), std::end(kDesktops), desktop) - std::begin(kDesktops) + 1);
}

const HostDesktop* DesktopOf(HOBJECT handle) {
    return handle >= 1 && handle <= std::size(kDesktops) ? kDesktops[handle - 1] : nullptr;
}

// stat, not open: a FIFO or device behind a picture's name must never be
// opened, and a directory is no picture.
bool IsRegularFile(const std::string& hostPath) {
    struct stat info;
    bool found = stat(hostPath.c_str(), &info) == 0;
    if (found && S_ISREG(info.st_mode))
        return true;
    NoteChangeFailure("the picture \"" + hostPath + "\" cannot be read: " +
                      (found ? "not a regular file" : std::strerror(errno)));
    return false;
}

// Other programs open the picture from folders of their own, and an
// absolute path never reads as one of their options.
bool MakeAbsolute(std::string* hostPath) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(*hostPath, error);
    if (error)
        return false;
    *hostPath = absolute.string();
    return true;
}

bool Resolved(const std::string& os2Path, std::string* hostPath) {
    if (ResolveOs2Path(os2Path.c_str(), hostPath))
        return true;
    NoteChangeFailure("the picture " + os2Path + " is not found");
    return false;
}

}  // namespace

HOBJECT WinQueryObject(PCSZ pszObjectID) {
    if (pszObjectID == nullptr || std::strcmp(pszObjectID, kDesktopObjectId) != 0)
        return NULLHANDLE;
    Choice choice = ChosenDesktop();
    if (choice.desktop == nullptr) {
        NoteChangeFailure(choice.why);
        ReportChangeEnd(false, choice.failedOn);
        return NULLHANDLE;
    }
    return HandleOf(choice.desktop);
}

BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString) {
    const HostDesktop* desktop = DesktopOf(hObject);
    if (desktop == nullptr || pszSetupString == nullptr)
        return FALSE;
    TakeNotedFailure();  // the desktops passed over on the way here
    auto os2Path = BackgroundPathOf(pszSetupString);
    std::string hostPath;
    bool shown = os2Path && Resolved(std::string(*os2Path), &hostPath) && IsRegularFile(hostPath) &&
                 MakeAbsolute(&hostPath) && desktop->show(hostPath);
    ReportChangeEnd(shown, NameOf(desktop));
    return shown ? TRUE : FALSE;
}

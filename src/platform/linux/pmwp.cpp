// The Workplace Shell's desktop object on the host: the first desktop that is
// there to set, in order: the user's OS2_DESKTOP_COMMAND, then the session
// desktops the environment names (each through its own interface), then
// Kelvane's own background where the compositor offers the layer shell, then,
// outside Wayland, the X root window where DISPLAY names a server. The
// choice and the showing are the worker's (change_worker.h): a change hands
// it the picture and returns at once. Each change's outcome goes to the
// report of failed changes, with what was looked at when no desktop was
// found.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "change_outcome.h"
#include "change_report.h"
#include "change_worker.h"
#include "desktop/command.h"
#include "desktop/gsettings_desktops.h"
#include "desktop/helper_desktops.h"
#include "desktop/sessions.h"
#include "desktop/sway.h"
#include "desktop/wayland/layer_shell.h"
#include "desktop/x11/root.h"
#include "desktop/xfce.h"
#include "base/environment.h"
#include "base/unique_fd.h"
#include "os2api.h"
#include "os2path.h"
#include "picture/picture.h"
#include "setup_text.h"

namespace {

constexpr PCSZ kDesktopObjectId = "<WP_DESKTOP>";
// The one object there is: which desktop stands behind it is learnt at each
// change, on the worker.
constexpr HOBJECT kDesktopObject = 1;

// A desktop with the name the messages give it.
struct NamedDesktop {
    const HostDesktop* host;
    const char* name;
};

constexpr NamedDesktop kCommand = {&kCommandDesktop, "OS2_DESKTOP_COMMAND"};
constexpr NamedDesktop kX11Root = {&kX11RootDesktop, "the X root window"};
constexpr NamedDesktop kLayerShell = {&kLayerShellDesktop, "Kelvane's layer-shell background"};

// Each session desktop paired with its own entry by name, so the order of
// SessionDesktop does not matter; a new one without its case is a warning.
NamedDesktop SessionDesktopOf(SessionDesktop session) {
    switch (session) {
        case SessionDesktop::Gnome: return {&kGnomeDesktop, "GNOME"};
        case SessionDesktop::Cinnamon: return {&kCinnamonDesktop, "Cinnamon"};
        case SessionDesktop::Mate: return {&kMateDesktop, "MATE"};
        case SessionDesktop::Xfce: return {&kXfceDesktop, "Xfce"};
        case SessionDesktop::Kde: return {&kKdeDesktop, "KDE Plasma"};
        case SessionDesktop::Lxqt: return {&kLxqtDesktop, "LXQt"};
        case SessionDesktop::Sway: return {&kSwayDesktop, "sway"};
    }
    // Not reached: there is no other value. The command desktop has been
    // found not to answer by then, so nothing would be sent to it.
    return kCommand;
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
    NamedDesktop desktop = {nullptr, ""};
    std::string failedOn;
    std::string why;
};

// The order of choice, all of it.
Choice ChosenDesktop() {
    if (kCommandDesktop.answers())
        return {kCommand, {}, {}};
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
            return {kLayerShell, {}, {}};
        TakeNotedFailure();  // sway's own answer says more
        NamedDesktop desktop = SessionDesktopOf(session);
        if (desktop.host->answers())
            return {desktop, {}, {}};
        std::string why = TakeNotedFailure();
        looked.push_back("the session names " + std::string(desktop.name) + (why.empty() ? "" : ", but " + why));
        if (session != SessionDesktop::Sway && hidingDesktop.empty()) {
            hidingDesktop = desktop.name;
            hidingWhy = why;
        }
    }
    if (named.empty())
        looked.push_back("the session names no desktop Kelvane sets (" + VariableAsSet("XDG_CURRENT_DESKTOP") + ", " +
                         VariableAsSet("DESKTOP_SESSION") + ")");
    if (hidingDesktop.empty()) {
        if (kLayerShellDesktop.answers())
            return {kLayerShell, {}, {}};
        std::string why = TakeNotedFailure();
        looked.push_back(InWaylandSession() ? VariableAsSet("WAYLAND_DISPLAY") + (why.empty() ? "" : ": " + why)
                                            : "WAYLAND_DISPLAY not set");
    }
    if (InWaylandSession())
        looked.push_back("the X root is not used under Wayland");
    else if (kX11RootDesktop.answers())
        return {kX11Root, {}, {}};
    else
        looked.push_back(EnvValue("DISPLAY").empty() ? "DISPLAY not set"
                                                     : VariableAsSet("DISPLAY") + " cannot be opened");
    if (!hidingDesktop.empty())
        return {{nullptr, ""},
                hidingDesktop,
                (hidingWhy.empty() ? "it cannot be set" : hidingWhy) +
                    (InWaylandSession() ? "; Kelvane's own background would lie under " + hidingDesktop + "'s" : "")};
    return {{nullptr, ""}, "", "no desktop found: " + Joined(looked)};
}

// The picture a change names, open, and why it cannot be shown when it
// cannot.
struct Picture {
    std::string hostPath;
    UniqueFd file;
    bool found = false;
    std::string trouble;  // why not, when it is not found
};

// The change's one open of the picture, whichever desktop shows it: a FIFO
// or device behind a picture's name is never opened, and a directory is no
// picture.
bool Opened(Picture* picture) {
    picture->file.Reset(OpenPictureFile(picture->hostPath.c_str()));
    if (picture->file.Valid())
        return true;
    picture->trouble = "the picture \"" + picture->hostPath + "\" cannot be read: " + PictureTrouble();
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

bool Resolved(const std::string& os2Path, Picture* picture) {
    if (ResolveOs2Path(os2Path.c_str(), &picture->hostPath))
        return true;
    picture->trouble = "the picture " + os2Path + " is not found";
    return false;
}

std::atomic<ChangeOutcome> lastOutcome{ChangeOutcome::NoDesktop};

// Every change ends here, on the worker, however it went.
void ChangeEnded(ChangeOutcome outcome) {
    lastOutcome.store(outcome);
}

ChangeOutcome ShowOnChosenDesktop(const Picture& picture) {
    Choice choice = ChosenDesktop();
    if (choice.desktop.host == nullptr) {
        NoteChangeFailure(choice.why);
        ReportChangeEnd(false, choice.failedOn);
        return ChangeOutcome::NoDesktop;
    }
    TakeNotedFailure();  // the desktops passed over on the way here
    if (!picture.trouble.empty())
        NoteChangeFailure(picture.trouble);
    bool shown = picture.found && choice.desktop.host->show({picture.hostPath, picture.file.Get()});
    ReportChangeEnd(shown, choice.desktop.name);
    return shown ? ChangeOutcome::Shown : ChangeOutcome::Failed;
}

}  // namespace

HOBJECT WinQueryObject(PCSZ pszObjectID) {
    if (pszObjectID == nullptr || std::strcmp(pszObjectID, kDesktopObjectId) != 0)
        return NULLHANDLE;
    return kDesktopObject;
}

// TRUE once the change is handed to the worker; a setup text that names no
// picture file is refused at once.
BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString) {
    if (hObject != kDesktopObject || pszSetupString == nullptr)
        return FALSE;
    auto os2Path = BackgroundPathOf(pszSetupString);
    if (!os2Path)
        return FALSE;
    // Shared by the job's copies; the file closes with the last of them.
    auto picture = std::make_shared<Picture>();
    picture->found = Resolved(std::string(*os2Path), picture.get()) && Opened(picture.get()) &&
                     MakeAbsolute(&picture->hostPath);
    RunOnWorker([picture] { ChangeEnded(ShowOnChosenDesktop(*picture)); });
    return picture->found ? TRUE : FALSE;
}

ChangeOutcome AwaitChangeOutcome() {
    AwaitWorker();
    return lastOutcome.load();
}

// The Workplace Shell's desktop object on the host: the first desktop that is
// there to set, in order: the user's OS2_DESKTOP_COMMAND, then the session
// desktops the environment names (each through its own interface), then
// Kelvane's own background where the compositor offers the layer shell, then,
// outside Wayland, the X root window where DISPLAY names a server. The
// choice and the showing are the worker's (change_worker.h): a change hands
// it the picture and returns at once.
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <system_error>

#include "change_outcome.h"
#include "change_worker.h"
#include "desktop/command.h"
#include "desktop/gsettings_desktops.h"
#include "desktop/helper_desktops.h"
#include "desktop/sessions.h"
#include "desktop/sway.h"
#include "desktop/wayland/layer_shell.h"
#include "desktop/x11/root.h"
#include "desktop/xfce.h"
#include "os2api.h"
#include "os2path.h"
#include "setup_text.h"

namespace {

constexpr PCSZ kDesktopObjectId = "<WP_DESKTOP>";
// The one object there is: which desktop stands behind it is learnt at each
// change, on the worker.
constexpr HOBJECT kDesktopObject = 1;

// Every desktop: the user's command, the X root, our own layer-shell
// background, then the session desktops in the order of SessionDesktop.
const HostDesktop* const kDesktops[] = {
    &kCommandDesktop, &kX11RootDesktop, &kLayerShellDesktop, &kGnomeDesktop, &kCinnamonDesktop,
    &kMateDesktop,    &kXfceDesktop,    &kKdeDesktop,        &kLxqtDesktop,  &kSwayDesktop,
};
constexpr std::size_t kFirstSessionDesktop = 3;
static_assert(std::size(kDesktops) == kFirstSessionDesktop + static_cast<std::size_t>(SessionDesktop::Sway) + 1);

const HostDesktop* SessionDesktopOf(SessionDesktop session) {
    return kDesktops[kFirstSessionDesktop + static_cast<std::size_t>(session)];
}

// The order of choice, all of it.
const HostDesktop* ChosenDesktop() {
    if (kCommandDesktop.answers())
        return &kCommandDesktop;
    // Our own background replaces sway's; the named desktops whose own
    // settings hold the background keep them. Under Wayland the X root is
    // Xwayland's, which no one sees.
    for (SessionDesktop session : NamedSessionDesktops()) {
        if (session == SessionDesktop::Sway && kLayerShellDesktop.answers())
            return &kLayerShellDesktop;
        if (SessionDesktopOf(session)->answers())
            return SessionDesktopOf(session);
    }
    if (kLayerShellDesktop.answers())
        return &kLayerShellDesktop;
    if (!InWaylandSession() && kX11RootDesktop.answers())
        return &kX11RootDesktop;
    return nullptr;
}

// stat, not open: a FIFO or device behind a picture's name must never be
// opened, and a directory is no picture.
bool IsRegularFile(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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

std::atomic<ChangeOutcome> lastOutcome{ChangeOutcome::NoDesktop};

// Every change ends here, on the worker, however it went.
void ChangeEnded(ChangeOutcome outcome) {
    lastOutcome.store(outcome);
}

// The connection to the X server is the change's: closed as it ends.
ChangeOutcome ShowOnChosenDesktop(const std::string& hostPath) {
    const HostDesktop* desktop = ChosenDesktop();
    bool shown = desktop != nullptr && desktop->show(hostPath);
    CloseX11Desktop();
    return desktop == nullptr ? ChangeOutcome::NoDesktop : shown ? ChangeOutcome::Shown : ChangeOutcome::Failed;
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
    std::string hostPath;
    if (!os2Path || !ResolveOs2Path(std::string(*os2Path).c_str(), &hostPath) ||
        !IsRegularFile(hostPath) || !MakeAbsolute(&hostPath))
        return FALSE;
    RunOnWorker([hostPath] { ChangeEnded(ShowOnChosenDesktop(hostPath)); });
    return TRUE;
}

ChangeOutcome AwaitChangeOutcome() {
    AwaitWorker();
    return lastOutcome.load();
}

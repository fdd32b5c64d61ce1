// The Workplace Shell's desktop object on the host: the first desktop that is
// there to set, in order: the user's OS2_DESKTOP_COMMAND, then the session
// desktops the environment names (each through its own interface), then
// Kelvane's own background where the compositor offers the layer shell, then,
// outside Wayland, the X root window where DISPLAY names a server.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <system_error>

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

// Every desktop, its handle one more than its place here: the user's
// command, the X root, our own layer-shell background, then the session
// desktops in the order of SessionDesktop.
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

}  // namespace

HOBJECT WinQueryObject(PCSZ pszObjectID) {
    if (pszObjectID == nullptr || std::strcmp(pszObjectID, kDesktopObjectId) != 0)
        return NULLHANDLE;
    const HostDesktop* desktop = ChosenDesktop();
    return desktop != nullptr ? HandleOf(desktop) : NULLHANDLE;
}

BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString) {
    const HostDesktop* desktop = DesktopOf(hObject);
    if (desktop == nullptr || pszSetupString == nullptr)
        return FALSE;
    auto os2Path = BackgroundPathOf(pszSetupString);
    std::string hostPath;
    if (!os2Path || !ResolveOs2Path(std::string(*os2Path).c_str(), &hostPath) ||
        !IsRegularFile(hostPath) || !MakeAbsolute(&hostPath))
        return FALSE;
    return desktop->show(hostPath) ? TRUE : FALSE;
}

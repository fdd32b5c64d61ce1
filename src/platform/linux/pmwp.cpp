// The Workplace Shell's desktop object on the host: the first desktop that is
// there to set, in order: the user's OS2_DESKTOP_COMMAND, then the session
// desktops the environment names (each through its own interface), then
// Kelvane's own background where the compositor offers the layer shell, then,
// outside Wayland, the X root window of the connection the anchor block
// opened.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "desktop/command.h"
#include "desktop/gsettings_desktops.h"
#include "desktop/helper_desktops.h"
#include "desktop/sessions.h"
#include "desktop/sway.h"
#include "desktop/wayland/layer_shell.h"
#include "desktop/x11root.h"
#include "desktop/xfce.h"
#include "os2api.h"
#include "os2path.h"
#include "setup_text.h"

namespace {

constexpr PCSZ kDesktopObjectId = "<WP_DESKTOP>";

bool X11DesktopIsOpen() {
    return X11RootWindow() != 0;
}

bool ShowOnX11Root(const std::string& hostPath) {
    return ShowPictureFileOnX11Root(hostPath.c_str());
}

struct HostDesktop {
    HOBJECT handle;
    bool (*isThere)();
    bool (*show)(const std::string& hostPath);
};

// A desktop of a family that shares one interface (DesktopAnswers and
// SetDesktopBackground for its kind) as a host desktop's two calls.
template <auto kDesktop>
bool Answers() {
    return DesktopAnswers(kDesktop);
}

template <auto kDesktop>
bool Show(const std::string& hostPath) {
    return SetDesktopBackground(kDesktop, hostPath);
}

constexpr HostDesktop kCommandDesktop = {1, CommandDesktopIsSet, SetBackgroundByCommand};
constexpr HostDesktop kX11RootDesktop = {2, X11DesktopIsOpen, ShowOnX11Root};
constexpr HostDesktop kLayerShellDesktop = {10, LayerShellAnswers, ShowOnLayerShell};

// In the order of SessionDesktop.
constexpr HostDesktop kSessionDesktops[] = {
    {3, Answers<GSettingsDesktop::Gnome>, Show<GSettingsDesktop::Gnome>},
    {4, Answers<GSettingsDesktop::Cinnamon>, Show<GSettingsDesktop::Cinnamon>},
    {5, Answers<GSettingsDesktop::Mate>, Show<GSettingsDesktop::Mate>},
    {6, XfceDesktopAnswers, SetXfceBackground},
    {7, Answers<HelperDesktop::Kde>, Show<HelperDesktop::Kde>},
    {8, Answers<HelperDesktop::Lxqt>, Show<HelperDesktop::Lxqt>},
    {9, SwayDesktopAnswers, SetSwayBackground},
};
static_assert(std::size(kSessionDesktops) == static_cast<std::size_t>(SessionDesktop::Sway) + 1);

const HostDesktop& SessionDesktopOf(SessionDesktop session) {
    return kSessionDesktops[static_cast<std::size_t>(session)];
}

const HostDesktop* ChosenDesktop() {
    if (kCommandDesktop.isThere())
        return &kCommandDesktop;
    // Our own background replaces sway's; the named desktops whose own
    // settings hold the background keep them. Under Wayland the X root is
    // Xwayland's, which no one sees.
    for (SessionDesktop session : NamedSessionDesktops()) {
        if (session == SessionDesktop::Sway && kLayerShellDesktop.isThere())
            return &kLayerShellDesktop;
        if (SessionDesktopOf(session).isThere())
            return &SessionDesktopOf(session);
    }
    if (kLayerShellDesktop.isThere())
        return &kLayerShellDesktop;
    if (!InWaylandSession() && kX11RootDesktop.isThere())
        return &kX11RootDesktop;
    return nullptr;
}

const HostDesktop* DesktopOf(HOBJECT handle) {
    if (handle == kCommandDesktop.handle)
        return &kCommandDesktop;
    if (handle == kX11RootDesktop.handle)
        return &kX11RootDesktop;
    if (handle == kLayerShellDesktop.handle)
        return &kLayerShellDesktop;
    for (const HostDesktop& desktop : kSessionDesktops)
        if (desktop.handle == handle)
            return &desktop;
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

}  // namespace

HOBJECT WinQueryObject(PCSZ pszObjectID) {
    if (pszObjectID == nullptr || std::strcmp(pszObjectID, kDesktopObjectId) != 0)
        return NULLHANDLE;
    const HostDesktop* desktop = ChosenDesktop();
    return desktop != nullptr ? desktop->handle : NULLHANDLE;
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

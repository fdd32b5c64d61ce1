// The Workplace Shell's desktop object on the host: the first desktop that is
// there to set, in order: the user's OS2_DESKTOP_COMMAND, then the X root
// window of the connection the anchor block opened.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "desktop/command.h"
#include "desktop/x11root.h"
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

const HostDesktop kDesktops[] = {
    {1, CommandDesktopIsSet, SetBackgroundByCommand},
    {2, X11DesktopIsOpen, ShowOnX11Root},
};

const HostDesktop* DesktopOf(HOBJECT handle) {
    for (const HostDesktop& desktop : kDesktops)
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

}  // namespace

HOBJECT WinQueryObject(PCSZ pszObjectID) {
    if (pszObjectID == nullptr || std::strcmp(pszObjectID, kDesktopObjectId) != 0)
        return NULLHANDLE;
    for (const HostDesktop& desktop : kDesktops)
        if (desktop.isThere())
            return desktop.handle;
    return NULLHANDLE;
}

BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString) {
    const HostDesktop* desktop = DesktopOf(hObject);
    if (desktop == nullptr || pszSetupString == nullptr || !desktop->isThere())
        return FALSE;
    auto os2Path = BackgroundPathOf(pszSetupString);
    std::string hostPath;
    if (!os2Path || !ResolveOs2Path(std::string(*os2Path).c_str(), &hostPath) ||
        !IsRegularFile(hostPath))
        return FALSE;
    return desktop->show(hostPath) ? TRUE : FALSE;
}

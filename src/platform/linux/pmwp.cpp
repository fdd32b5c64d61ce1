// The Workplace Shell's desktop object on the host: for now the desktop that
// the user's OS2_DESKTOP_COMMAND sets.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "desktop/command.h"
#include "os2api.h"
#include "os2path.h"
#include "setup_text.h"

namespace {

constexpr PCSZ kDesktopObjectId = "<WP_DESKTOP>";
constexpr HOBJECT kCommandDesktop = 1;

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
    return CommandDesktopIsSet() ? kCommandDesktop : NULLHANDLE;
}

BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString) {
    if (hObject != kCommandDesktop || pszSetupString == nullptr)
        return FALSE;
    auto os2Path = BackgroundPathOf(pszSetupString);
    std::string hostPath;
    if (!os2Path || !ResolveOs2Path(std::string(*os2Path).c_str(), &hostPath) ||
        !IsRegularFile(hostPath))
        return FALSE;
    return SetBackgroundByCommand(hostPath) ? TRUE : FALSE;
}

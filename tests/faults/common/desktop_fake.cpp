// The Presentation Manager and Workplace Shell calls of a change, each of
// which the armed fault can make return null or false. A failed call changes
// nothing; the handles it is given come back in the record.
#include "fault_plan.h"
#include "os2api.h"
#include "scenario.h"

#include <cstring>
#include <string>

using faults::Log;
using faults::Strikes;

namespace {

HAB lastAnchorBlock = 0x100;

std::string Handle(ULONG handle) {
    return std::to_string(handle);
}

}  // namespace

HAB WinInitialize(ULONG options) {
    bool fails = Strikes("WinInitialize");
    HAB hab = fails ? NULLHANDLE : ++lastAnchorBlock;
    Log("WinInitialize", Handle(options) + " -> " + Handle(hab), fails);
    return hab;
}

HMQ WinCreateMsgQueue(HAB hab, LONG size) {
    bool fails = Strikes("WinCreateMsgQueue");
    HMQ hmq = fails || hab == NULLHANDLE ? NULLHANDLE : hab + 0x1000;
    Log("WinCreateMsgQueue", Handle(hab) + " " + std::to_string(size) + " -> " + Handle(hmq), fails);
    return hmq;
}

HOBJECT WinQueryObject(PCSZ id) {
    bool fails = Strikes("WinQueryObject");
    HOBJECT object = !fails && std::strcmp(id, "<WP_DESKTOP>") == 0 ? scenario::DesktopHandle : NULLHANDLE;
    Log("WinQueryObject", std::string(id) + " -> " + Handle(object), fails);
    return object;
}

BOOL WinSetObjectData(HOBJECT object, PCSZ setup) {
    bool fails = Strikes("WinSetObjectData");
    Log("WinSetObjectData", Handle(object) + " " + setup, fails);
    return !fails && object == scenario::DesktopHandle;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    bool fails = Strikes("WinDestroyMsgQueue");
    Log("WinDestroyMsgQueue", Handle(hmq), fails);
    return !fails && hmq != NULLHANDLE;
}

BOOL WinTerminate(HAB hab) {
    bool fails = Strikes("WinTerminate");
    Log("WinTerminate", Handle(hab), fails);
    return !fails && hab != NULLHANDLE;
}

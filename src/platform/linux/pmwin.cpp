// The Presentation Manager's anchor block and message queue. The program
// holds them only for the length of one change, on its one thread, so one of
// each is open at a time. No handle value is handed out twice, so a handle
// kept from an earlier change is refused like any other that is not open.
#include "os2api.h"

namespace {

HAB openAnchorBlock = NULLHANDLE;
HMQ openMessageQueue = NULLHANDLE;
ULONG lastHandle = NULLHANDLE;

ULONG FreshHandle() {
    ++lastHandle;
    if (lastHandle == NULLHANDLE)
        ++lastHandle;
    return lastHandle;
}

bool IsOpen(ULONG handle, ULONG openHandle) {
    return handle != NULLHANDLE && handle == openHandle;
}

}  // namespace

HAB WinInitialize(ULONG /*flOptions*/) {
    if (openAnchorBlock != NULLHANDLE)
        return NULLHANDLE;
    openAnchorBlock = FreshHandle();
    return openAnchorBlock;
}

HMQ WinCreateMsgQueue(HAB hab, LONG /*cmsg*/) {
    if (!IsOpen(hab, openAnchorBlock) || openMessageQueue != NULLHANDLE)
        return NULLHANDLE;
    openMessageQueue = FreshHandle();
    return openMessageQueue;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (!IsOpen(hmq, openMessageQueue))
        return FALSE;
    openMessageQueue = NULLHANDLE;
    return TRUE;
}

// Ending the anchor block ends its queue too, so nothing is left open.
BOOL WinTerminate(HAB hab) {
    if (!IsOpen(hab, openAnchorBlock))
        return FALSE;
    openMessageQueue = NULLHANDLE;
    openAnchorBlock = NULLHANDLE;
    return TRUE;
}

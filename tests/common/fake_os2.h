// A scripted stand-in for the OS/2 calls of os2api.h that the services and
// the change make: the Dos, Vio and Kbd calls under the services, and the six
// Presentation Manager and Workplace Shell calls of a change. Each call asks
// the fault counter first (fault_plan.h): the armed call fails with an error
// code (null or false for the Win* calls) and leaves what it would have
// filled in alone, and a write can instead take only part of what it is
// given; with nothing armed it is a plain scripted fake. Every call is
// recorded with what passed: "DosFindFirst <pattern> <hdir> <attr> <cb> <count> <level>".
#pragma once

#include "os2api.h"
#include "script.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fake::os2 {

struct Match {
    std::string name;
    ULONG size;
};
// Each DosFindFirst opens the next listing under a new handle; DosFindNext
// walks it. The last listing serves every later search.
extern std::vector<std::vector<Match>> Listings;
// When set, a search that asks for anything but this pattern, FILE_NORMAL and
// one standard record at a time is refused: the path is not found.
extern std::string Pattern;

extern ULONG BootDrive;      // DosQuerySysInfo's answer
extern std::string Written;  // bytes DosWrite took on handle 1
extern std::vector<ULONG> WriteSizes;
extern ULONG HandleType;  // DosQueryHType's answer for handle 1
// The clock: a reading at the front of the script (script.h) sets it, as
// whole seconds from 1970 in UTC; a case can also set it whole.
extern DATETIME Now;
extern APIRET DateTimeResult;
extern bool CellReadable;
extern BYTE CellAttribute;

// Keys KbdCharIn delivers, KbdPeek sees the front one; while none is here, the
// key at the front of the script comes as a plain character.
extern std::deque<KBDKEYINFO> Keys;
extern APIRET PeekResult;
extern APIRET CharInResult;
extern USHORT KeyboardMask;

extern HOBJECT Desktop;  // what WinQueryObject gives for <WP_DESKTOP>

// What a test that ends the process checks once DosExit is reached, before
// the process ends with the result.
extern std::function<void(ULONG result)> AtExit;

void Reset();

}  // namespace fake::os2

// A scripted stand-in for the Dos, Vio and Kbd calls, recording what the
// services pass to them.
#pragma once

#include "os2api.h"

#include <deque>
#include <string>
#include <vector>

namespace fake {

// Every call in order, with what passed: "DosFindFirst <pattern> <hdir> <attr> <cb> <count> <level>".
extern std::vector<std::string> Calls;

struct Match {
    std::string name;
    ULONG size;
};
// Each DosFindFirst opens the next listing under a new handle; DosFindNext walks it.
extern std::vector<std::vector<Match>> Listings;

extern std::string Written;          // bytes given to DosWrite on handle 1
extern std::vector<ULONG> WriteSizes;
extern ULONG HandleType;             // DosQueryHType's answer for handle 1
extern APIRET DateTimeResult;
extern DATETIME Now;
extern bool CellReadable;
extern BYTE CellAttribute;

// Keys KbdCharIn delivers; KbdPeek sees the front one.
extern std::deque<KBDKEYINFO> Keys;
extern APIRET PeekResult;
extern APIRET CharInResult;
extern USHORT KeyboardMask;

void Reset();

}  // namespace fake

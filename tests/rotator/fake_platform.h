// A scripted stand-in for the services and the Win* calls, so the rotator's
// rules can be checked against a clock, keys and folders the test controls.
#pragma once

#include "os2api.h"

#include <deque>
#include <string>
#include <vector>

namespace fake {

// The order of events the loop meets: KeyIsWaiting is true while a key is at
// the front; ReadClock takes a clock value from the front, or repeats the last
// one when a key stands there. An empty script presses q.
struct Step {
    bool isKey;
    int value;
};
inline Step Clock(LONG seconds) { return {false, seconds}; }
inline Step Key(int code) { return {true, code}; }

extern std::deque<Step> Script;
extern bool ScriptRanOut;

// Every call in order: "clock 100", "clear", "boot", "print <text>", "find <pattern> <attr>",
// "next", "alloc <bytes>", "free", "WinInitialize 0", "WinCreateMsgQueue <hab> 0",
// "WinQueryObject <id>", "WinSetObjectData <hobj> <text>", "WinDestroyMsgQueue <hmq>",
// "WinTerminate <hab>".
extern std::vector<std::string> Calls;
extern std::string Output;

// The matches each StartFileSearch finds, one listing per call; the last one
// serves every later search.
extern std::vector<std::vector<std::string>> Listings;
// New listings, served from the next search on.
void ServeListings(std::vector<std::vector<std::string>> listings);
extern ULONG BootDrive;       // what the kernel answers; 0 leaves the buffer alone
extern bool AllocationFails;
extern HOBJECT Desktop;       // what WinQueryObject gives

// Fresh fakes and a fresh rotator (its program-wide state as at process start).
void Reset();

// The calls whose text begins with `prefix`.
std::vector<std::string> CallsStartingWith(const std::string& prefix);
// The clock values of the passes that made a change.
std::vector<LONG> ChangeTimes();

}  // namespace fake

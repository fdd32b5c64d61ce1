// A scripted stand-in for the services the rotator calls (services.h), so the
// rotator's rules can be checked against a clock, keys and folders the test
// controls. Each call asks the fault counter first (fault_plan.h): the armed
// call fails as the service reports failure (a search without a match, no
// memory, no key, a clock that fails or jumps); with nothing armed it is a
// plain scripted fake. Every call is recorded, as "ReadClock 1030".
#pragma once

#include "os2api.h"
#include "script.h"

#include <string>
#include <vector>

namespace fake::services {

// The matches each StartFileSearch finds, one listing per call; the last one
// serves every later search.
extern std::vector<std::vector<std::string>> Listings;
// New listings, served from the next search on.
void ServeListings(std::vector<std::vector<std::string>> listings);
// When set, only a search for this pattern and FILE_NORMAL finds anything.
extern std::string Pattern;
extern ULONG BootDrive;  // what the kernel answers; 0 leaves the buffer alone
extern bool AllocationFails;
extern std::string Output;  // everything printed

// Fresh fakes (the Win* calls' too) and a fresh rotator (its program-wide
// state as at process start).
void Reset();

// The clock values of the passes that made a change.
std::vector<LONG> ChangeTimes();

}  // namespace fake::services

/*
 * Answers the rotator's service and Win* calls from variables a test sets, and logs calls as text
 * that the query functions read back. One Script queue feeds both clock and keyboard, so its order
 * decides whether the loop next sees time pass or a key. Starting a search picks the listing that
 * continuing it walks, so a search must be started first. Everything is global state shared
 * between tests, so Reset must run before each one; it also clears the rotator's own globals.
 */
#include "fake_platform.h"

#include "catalogue/catalogue.h"
#include "change/change.h"
#include "driver/driver.h"
#include "services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake {

std::deque<Step> Script;
bool ScriptRanOut;
std::vector<std::string> Calls;
std::string Output;
std::vector<std::vector<std::string>> Listings;
ULONG BootDrive;
bool AllocationFails;
HOBJECT Desktop;

static std::size_t ListingUsed;
static std::size_t MatchUsed;
static const std::vector<std::string>* CurrentListing;
static LONG LastClock;
static HAB NextAnchor;
static std::vector<void*> LiveBlocks;

void Reset() {
    Script.clear();
    ScriptRanOut = false;
    Calls.clear();
    Output.clear();
    // One empty listing rather than none, because StartFileSearch falls back to index size() - 1,
    // which needs at least one entry.
    Listings = {{}};
    BootDrive = 3;
    AllocationFails = false;
    Desktop = 0x5000;
    ListingUsed = 0;
    MatchUsed = 0;
    CurrentListing = nullptr;
    LastClock = 0;
    NextAnchor = 0x100;

    // Frees what the last run left allocated; BitmapCatalogue is cleared below so it cannot keep
    // pointing at such a block.
    for (void* block : LiveBlocks)
        std::free(block);
    LiveBlocks.clear();
    BitmapCatalogue = nullptr;
    SlotCount = 0;
    CatalogueDirectory[0] = '\0';
    SearchBlock = SearchRecord{};
    ForceChange = 0;
}

void ServeListings(std::vector<std::vector<std::string>> listings) {
    Listings = std::move(listings);
    ListingUsed = 0;
}

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : Calls)
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

std::vector<LONG> ChangeTimes() {
    std::vector<LONG> times;
    LONG clock = 0;
    for (const std::string& call : Calls) {
        // Each WinInitialize takes the latest clock value logged before it: "clock 100", "clock
        // 160", "WinInitialize 0" gives 160.
        if (call.rfind("clock ", 0) == 0)
            clock = std::atol(call.c_str() + 6);
        if (call.rfind("WinInitialize", 0) == 0)
            times.push_back(clock);
    }
    return times;
}

static void Record(const std::string& call) {
    Calls.push_back(call);
}

static int CopyMatch(SearchRecord* record) {
    // Past the last match the record keeps its previous contents.
    if (MatchUsed >= CurrentListing->size())
        return -1;
    std::snprintf(record->name, sizeof record->name, "%s", (*CurrentListing)[MatchUsed].c_str());
    return 0;
}

}  // namespace fake

using namespace fake;

void QueryBootDrive(ULONG* driveNumber) {
    Record("boot");
    if (BootDrive != 0)
        *driveNumber = BootDrive;
}

LONG ReadClock() {
    if (!Script.empty() && !Script.front().isKey) {
        LastClock = Script.front().value;
        Script.pop_front();
    }
    Record("clock " + std::to_string(LastClock));
    return LastClock;
}

int StartFileSearch(const char* pattern, SearchRecord* record, ULONG attributes) {
    Record(std::string("find ") + pattern + " " + std::to_string(attributes));
    // With two listings, three searches read indexes 0, 1 and 1.
    CurrentListing = &Listings[ListingUsed < Listings.size() ? ListingUsed : Listings.size() - 1];
    ++ListingUsed;
    MatchUsed = 0;
    return CopyMatch(record);
}

int ContinueFileSearch(SearchRecord* record) {
    Record("next");
    ++MatchUsed;
    return CopyMatch(record);
}

void PrintFormatted(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Output += text;
    Record(std::string("print ") + text);
}

void EndProcess(int) {
    std::abort();
}

void ClearScreen() {
    Record("clear");
}

int KeyIsWaiting() {
    if (Script.empty()) {
        // The flag lets a test tell this forced q from one it scripted.
        ScriptRanOut = true;
        return 1;
    }
    return Script.front().isKey;
}

int ReadOneKey() {
    if (Script.empty())
        return 'q';
    // Takes the front step whatever its kind, so call it only after KeyIsWaiting has reported a
    // key, or a clock step is used up as one.
    int key = Script.front().value;
    Script.pop_front();
    Record("key " + std::to_string(key));
    return key;
}

void* AllocateZeroed(std::size_t bytes) {
    Record("alloc " + std::to_string(bytes));
    if (AllocationFails)
        return nullptr;
    LiveBlocks.push_back(std::calloc(bytes, 1));
    return LiveBlocks.back();
}

void ReleaseBlock(void* block) {
    Record("free");
    std::erase(LiveBlocks, block);
    std::free(block);
}

HAB WinInitialize(ULONG options) {
    Record("WinInitialize " + std::to_string(options));
    // A new anchor each time ties later calls to their pass: the first after Reset is 0x101,
    // logged as 257, and its queue is 0x1101, logged as 4353.
    return ++NextAnchor;
}

HMQ WinCreateMsgQueue(HAB hab, LONG size) {
    Record("WinCreateMsgQueue " + std::to_string(hab) + " " + std::to_string(size));
    return hab + 0x1000;
}

HOBJECT WinQueryObject(PCSZ id) {
    Record(std::string("WinQueryObject ") + id);
    return Desktop;
}

BOOL WinSetObjectData(HOBJECT object, PCSZ setup) {
    Record("WinSetObjectData " + std::to_string(object) + " " + setup);
    // A Desktop of 0 therefore makes the lookup and the change both fail.
    return object != 0;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    Record("WinDestroyMsgQueue " + std::to_string(hmq));
    return TRUE;
}

BOOL WinTerminate(HAB hab) {
    Record("WinTerminate " + std::to_string(hab));
    return TRUE;
}

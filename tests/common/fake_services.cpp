/*
 * Feeds the rotator scripted folders, clock readings and keys, and records what it asks for.
 * StartFileSearch picks a listing and ContinueFileSearch walks it through shared cursors, so one
 * search is open at a time. The desktop calls are answered by the OS/2 fake, whose events land in
 * the same record, and ChangeTimes relies on that. A case calls Reset first and then sets its
 * script and listings.
 */
#include "fake_services.h"

#include "catalogue/catalogue.h"
#include "change/change.h"
#include "driver/driver.h"
#include "fake_os2.h"
#include "fault_plan.h"
#include "services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using faults::Log;
using faults::Strikes;

namespace fake::services {

std::vector<std::vector<std::string>> Listings;
std::string Pattern;
ULONG BootDrive;
bool AllocationFails;
std::string Output;

namespace {

constexpr LONG kOneHour = 3600;
// Just below 2^32 read unsigned, so the due sum after it wraps past zero.
constexpr LONG kBeforeTheWrap = LONG(0xFFFFFFF0u);

std::size_t listingUsed;
std::size_t matchUsed;
const std::vector<std::string>* currentListing;
std::vector<void*> liveBlocks;

int CopyMatch(SearchRecord* record) {
    if (currentListing == nullptr || matchUsed >= currentListing->size())
        return -1;
    std::snprintf(record->name, sizeof record->name, "%s", (*currentListing)[matchUsed].c_str());
    return 0;
}

bool Searchable(const char* pattern, ULONG attributes) {
    return Pattern.empty() || (pattern == Pattern && attributes == FILE_NORMAL);
}

LONG Disturbed(LONG reading, const std::string& manner) {
    if (manner == "back")
        return reading - kOneHour;
    if (manner == "forward")
        return reading + kOneHour;
    // Read as unsigned 32 bits this is 4294967280; 60 seconds more gives 44 after the wrap.
    if (manner == "wrap")
        return kBeforeTheWrap;
    return -1;
}

}  // namespace

void Reset() {
    ResetScript();
    os2::Reset();
    // One empty listing, not none: StartFileSearch falls back on the last listing and so needs at
    // least one.
    Listings = {{}};
    Pattern.clear();
    BootDrive = 3;
    AllocationFails = false;
    Output.clear();
    listingUsed = 0;
    matchUsed = 0;
    currentListing = nullptr;

    // Frees what the last case left allocated; BitmapCatalogue is cleared below so that it cannot
    // lead to a freed block.
    for (void* block : liveBlocks)
        std::free(block);
    liveBlocks.clear();
    BitmapCatalogue = nullptr;
    SlotCount = 0;
    CatalogueDirectory[0] = '\0';
    SearchBlock = SearchRecord{};
    ForceChange = 0;
}

// currentListing points into Listings, so new ones may be served only between searches.
void ServeListings(std::vector<std::vector<std::string>> listings) {
    Listings = std::move(listings);
    listingUsed = 0;
}

std::vector<LONG> ChangeTimes() {
    std::vector<LONG> times;
    LONG clock = 0;
    for (const faults::Event& event : faults::Events()) {
        if (event.site == "ReadClock")
            clock = std::atol(event.detail.c_str());
        // WinInitialize marks a change even if it fails, and the time is that of the last reading
        // before it.
        if (event.site == "WinInitialize")
            times.push_back(clock);
    }
    return times;
}

}  // namespace fake::services

using namespace fake::services;

void QueryBootDrive(ULONG* driveNumber) {
    // The service returns no status, so a failure shows only as an untouched buffer.
    bool fails = Strikes("QueryBootDrive");
    if (!fails && BootDrive != 0)
        *driveNumber = BootDrive;
    Log("QueryBootDrive", "", fails);
}

LONG ReadClock() {
    // Taken before the fault is asked, so a disturbed reading still uses up its place in the
    // script and the next one is undisturbed: armed with "back", 100060 becomes 96460 for that
    // call alone.
    LONG reading = fake::TakeClock();
    bool fails = Strikes("ReadClock");
    if (fails)
        reading = Disturbed(reading, faults::ArmedManner());
    Log("ReadClock", std::to_string(reading), fails);
    return reading;
}

int StartFileSearch(const char* pattern, SearchRecord* record, ULONG attributes) {
    bool fails = Strikes("StartFileSearch");
    const std::vector<std::string>& listing = Listings[std::min(listingUsed, Listings.size() - 1)];
    ++listingUsed;
    matchUsed = 0;
    // A failed or refused search still uses up its listing, and the null pointer makes CopyMatch
    // report no match.
    currentListing = !fails && Searchable(pattern, attributes) ? &listing : nullptr;
    Log("StartFileSearch", std::string(pattern) + " " + std::to_string(attributes), fails);
    return CopyMatch(record);
}

int ContinueFileSearch(SearchRecord* record) {
    bool fails = Strikes("ContinueFileSearch");
    ++matchUsed;
    Log("ContinueFileSearch", "", fails);
    return fails ? -1 : CopyMatch(record);
}

void PrintFormatted(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Output += text;
    Log("PrintFormatted", text);
}

void EndProcess(int code) {
    Log("EndProcess", std::to_string(code));
    faults::Finish();
}

void ClearScreen() {
    Log("ClearScreen", "");
}

// A spent script presses q.
int KeyIsWaiting() {
    bool fails = Strikes("KeyIsWaiting");
    if (fake::Script.empty())
        fake::ScriptRanOut = true;
    Log("KeyIsWaiting", "", fails);
    return !fails && (fake::Script.empty() || fake::KeyInFront());
}

// A failed read takes nothing: the key waits for the next one.
int ReadOneKey() {
    bool fails = Strikes("ReadOneKey");
    int key = fails ? -1 : fake::KeyInFront() ? fake::KeyAtFront() : 'q';
    if (!fails)
        fake::DropKey();
    Log("ReadOneKey", std::to_string(key), fails);
    return key;
}

void* AllocateZeroed(std::size_t bytes) {
    bool fails = Strikes("AllocateZeroed");
    Log("AllocateZeroed", std::to_string(bytes), fails);
    if (fails || AllocationFails)
        return nullptr;
    liveBlocks.push_back(std::calloc(bytes, 1));
    return liveBlocks.back();
}

void ReleaseBlock(void* block) {
    Log("ReleaseBlock", "");
    // Forgotten before it is freed, so that Reset does not free it again.
    std::erase(liveBlocks, block);
    std::free(block);
}

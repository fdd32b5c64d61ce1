// The services the rotator calls, played from the scenario's script; the
// armed fault makes one call fail as the service reports failure: a search
// without a match, no memory, no key, a clock that fails or jumps.
#include "fault_plan.h"
#include "scenario.h"
#include "services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using faults::Log;
using faults::Strikes;

namespace {

constexpr char kPattern[] = "C:\\OS2\\BITMAP\\*.bmp";
constexpr LONG kOneHour = 3600;
// Just below 2^32 read unsigned, so the due sum after it wraps past zero.
constexpr LONG kBeforeTheWrap = LONG(0xFFFFFFF0u);

std::size_t nextMatch;
bool searchOpen;

int Match(SearchRecord* record) {
    if (!searchOpen || nextMatch >= scenario::Pictures.size())
        return -1;
    std::snprintf(record->name, sizeof record->name, "%s", scenario::Pictures[nextMatch++].c_str());
    return 0;
}

LONG Disturbed(LONG reading, const std::string& manner) {
    if (manner == "back")
        return reading - kOneHour;
    if (manner == "forward")
        return reading + kOneHour;
    if (manner == "wrap")
        return kBeforeTheWrap;
    return -1;
}

}  // namespace

void QueryBootDrive(ULONG* driveNumber) {
    bool fails = Strikes("QueryBootDrive");
    if (!fails)
        *driveNumber = scenario::BootDriveLetter - 'A' + 1;
    Log("QueryBootDrive", std::to_string(*driveNumber), fails);
}

LONG ReadClock() {
    LONG reading = scenario::NextClockReading();
    bool fails = Strikes("ReadClock");
    if (fails)
        reading = Disturbed(reading, faults::ArmedManner());
    Log("ReadClock", std::to_string(reading), fails);
    return reading;
}

int StartFileSearch(const char* pattern, SearchRecord* record, ULONG attributes) {
    bool fails = Strikes("StartFileSearch");
    nextMatch = 0;
    searchOpen = !fails && std::strcmp(pattern, kPattern) == 0 && attributes == FILE_NORMAL;
    int result = Match(record);
    Log("StartFileSearch", std::string(pattern) + " -> " + std::to_string(result), fails);
    return result;
}

int ContinueFileSearch(SearchRecord* record) {
    bool fails = Strikes("ContinueFileSearch");
    int result = fails ? -1 : Match(record);
    Log("ContinueFileSearch", std::to_string(result), fails);
    return result;
}

void PrintFormatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Log("PrintFormatted", text);
}

void EndProcess(int code) {
    Log("EndProcess", std::to_string(code));
    faults::Finish();
}

void ClearScreen() {
    Log("ClearScreen", "");
}

int KeyIsWaiting() {
    bool fails = Strikes("KeyIsWaiting");
    int waits = !fails && scenario::KeyWaits();
    Log("KeyIsWaiting", std::to_string(waits), fails);
    return waits;
}

// A failed read takes nothing: the key waits for the next one.
int ReadOneKey() {
    bool fails = Strikes("ReadOneKey");
    int key = fails ? -1 : scenario::WaitingKey();
    if (!fails)
        scenario::TakeKey();
    Log("ReadOneKey", std::to_string(key), fails);
    return key;
}

void* AllocateZeroed(std::size_t bytes) {
    bool fails = Strikes("AllocateZeroed");
    Log("AllocateZeroed", std::to_string(bytes), fails);
    return fails ? nullptr : std::calloc(bytes, 1);
}

void ReleaseBlock(void* block) {
    Log("ReleaseBlock", "");
    std::free(block);
}

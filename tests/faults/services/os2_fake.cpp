// The kernel, screen and keyboard calls under the services, played from the
// scenario's script. The armed fault makes one call fail with an error code
// and leave what it would have filled in alone; a write can instead take only
// part of what it is given.
#include "fault_plan.h"
#include "os2api.h"
#include "scenario.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using faults::Log;
using faults::Strikes;

namespace {

// DosFindFirst accepts this exact pattern only; another one gets ERROR_PATH_NOT_FOUND.
constexpr char kPattern[] = "C:\\OS2\\BITMAP\\*.bmp";
constexpr APIRET kFailure = ERROR_NOT_ENOUGH_MEMORY;

// One directory search: its handle and the index in scenario::Pictures of the picture it gives
// next. Each search has its own position, so two open at once do not disturb each other.
struct Search {
    HDIR handle;
    std::size_t next;
};
std::vector<Search> searches;
// Raised before use, so the first search gets handle 101. Numbers are not reused within a run.
HDIR lastHandle = 100;
// Shared by the keyboard calls: KbdSetStatus changes it, KbdGetStatus reports it and KbdCharIn
// writes it to the record, which shows the mode in force at each read.
USHORT keyboardMask = KEYBOARD_ECHO_OFF | KEYBOARD_ASCII_MODE;

std::string Result(APIRET result) {
    return " -> " + std::to_string(result);
}

// Gives one match per call and moves the search on. With two pictures the first two calls succeed;
// the third sets the count to 0 and returns ERROR_NO_MORE_FILES, as does each call after it.
APIRET Deliver(Search& search, void* buffer, ULONG* count) {
    if (search.next >= scenario::Pictures.size()) {
        *count = 0;
        return ERROR_NO_MORE_FILES;
    }
    const std::string& name = scenario::Pictures[search.next++];
    FILEFINDBUF3 match{};
    match.cbFile = 1000;
    match.cchName = UCHAR(name.size());
    // The extra byte copies the terminating null, so a picture's name and its null together must
    // fit in achName.
    std::memcpy(match.achName, name.c_str(), name.size() + 1);
    // Copies a whole record, so callers check the buffer's size before they call Deliver.
    std::memcpy(buffer, &match, sizeof match);
    *count = 1;
    return NO_ERROR;
}

// The pointer leads into the vector and is good only until the next search is added.
Search* Find(HDIR handle) {
    for (Search& search : searches)
        if (search.handle == handle)
            return &search;
    return nullptr;
}

// Whole seconds from 1970 as the local date and time of early January 1970, in UTC.
void Describe(LONG seconds, DATETIME* now) {
    *now = DATETIME{};
    now->year = 1970;
    now->month = 1;
    // Only the day is worked out, never the month, so readings must stay within January. For
    // example, 90061 seconds is one day, one hour, one minute and one second, giving day 2 at
    // 01:01:01.
    now->day = UCHAR(1 + seconds / 86400);
    now->hours = UCHAR(seconds / 3600 % 24);
    now->minutes = UCHAR(seconds / 60 % 60);
    now->seconds = UCHAR(seconds % 60);
    now->timezone = 0;
}

}  // namespace

APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG bytes) {
    bool fails = Strikes("DosQuerySysInfo");
    // Answers for one request alone, the boot drive in a 4-byte buffer; other arguments fail with
    // the same code as the armed fault, but the record does not mark them as failed.
    APIRET result = fails || first != QSV_BOOT_DRIVE || last != QSV_BOOT_DRIVE || bytes != 4 ? kFailure : NO_ERROR;
    // Drives are numbered from 1 for A, so the letter C gives 3.
    if (result == NO_ERROR)
        *static_cast<ULONG*>(buffer) = scenario::BootDriveLetter - 'A' + 1;
    Log("DosQuerySysInfo", Result(result), fails);
    return result;
}

APIRET DosGetDateTime(DATETIME* now) {
    // Asked for before the fault is decided, so a failed call asks the script for a reading just
    // as a good one does. The record shows that reading although the caller does not receive it.
    LONG reading = scenario::NextClockReading();
    bool fails = Strikes("DosGetDateTime");
    if (!fails)
        Describe(reading, now);
    Log("DosGetDateTime", std::to_string(reading), fails);
    return fails ? kFailure : NO_ERROR;
}

APIRET DosFindFirst(PCSZ pattern, HDIR* handle, ULONG attributes, void* buffer, ULONG bytes, ULONG* count,
                    ULONG level) {
    bool fails = Strikes("DosFindFirst");
    // This value stands only when the fault strikes. Arguments that do not match give
    // ERROR_PATH_NOT_FOUND, and a started search gives whatever Deliver returns.
    APIRET result = kFailure;
    if (!fails && std::strcmp(pattern, kPattern) == 0 && attributes == FILE_NORMAL && *handle == HDIR_CREATE &&
        bytes >= sizeof(FILEFINDBUF3) && *count == 1 && level == FIL_STANDARD) {
        searches.push_back({++lastHandle, 0});
        *handle = lastHandle;
        result = Deliver(searches.back(), buffer, count);
    } else if (!fails) {
        result = ERROR_PATH_NOT_FOUND;
    }
    Log("DosFindFirst", std::string(pattern) + Result(result), fails);
    return result;
}

APIRET DosFindNext(HDIR handle, void* buffer, ULONG bytes, ULONG* count) {
    bool fails = Strikes("DosFindNext");
    Search* search = Find(handle);
    APIRET result = fails ? kFailure : ERROR_INVALID_HANDLE;
    // A struck call does not reach Deliver, so the search keeps its place and the next call gives
    // the picture this one would have given.
    if (!fails && search != nullptr && bytes >= sizeof(FILEFINDBUF3))
        result = Deliver(*search, buffer, count);
    Log("DosFindNext", std::to_string(handle) + Result(result), fails);
    return result;
}

APIRET DosFindClose(HDIR handle) {
    bool fails = Strikes("DosFindClose");
    Search* search = Find(handle);
    // The entry stays in the list but loses its handle, so a second close or a further DosFindNext
    // with the old number gets ERROR_INVALID_HANDLE. A struck close leaves the search open.
    if (!fails && search != nullptr)
        search->handle = 0;
    // Tests the pointer found above, which is still set after the handle was cleared; looking the
    // handle up again here would turn success into an error.
    APIRET result = !fails && search != nullptr ? NO_ERROR : ERROR_INVALID_HANDLE;
    Log("DosFindClose", std::to_string(handle) + Result(result), fails);
    return result;
}

// The detail is what the write took: nothing when it fails, the first half
// of the bytes when it takes part of them.
APIRET DosWrite(HFILE file, const void* buffer, ULONG bytes, ULONG* written) {
    bool fails = Strikes("DosWrite");
    // A partial write still returns NO_ERROR, so only the count tells the caller: 10 bytes give 5,
    // and a single byte is taken whole. A handle other than 1 takes nothing and also returns
    // NO_ERROR.
    bool partial = fails && faults::ArmedManner() == "partial";
    *written = file != 1 || (fails && !partial) ? 0 : partial ? std::max<ULONG>(1, bytes / 2) : bytes;
    Log("DosWrite", std::string(static_cast<const char*>(buffer), *written), fails);
    return fails && !partial ? ERROR_WRITE_FAULT : NO_ERROR;
}

APIRET DosQueryHType(HFILE file, ULONG* type, ULONG* attributes) {
    bool fails = Strikes("DosQueryHType");
    // Each handle is described as a device, whatever its number.
    if (!fails) {
        *type = HANDTYPE_DEVICE;
        *attributes = 0;
    }
    Log("DosQueryHType", std::to_string(file), fails);
    return fails ? ERROR_INVALID_HANDLE : NO_ERROR;
}

void DosExit(ULONG action, ULONG result) {
    // Logged first, because Finish sends the record and does not return.
    Log("DosExit", std::to_string(action) + " " + std::to_string(result));
    faults::Finish();
}

APIRET VioGetMode(VIOMODEINFO* mode, HVIO) {
    bool fails = Strikes("VioGetMode");
    if (!fails) {
        mode->col = 80;
        mode->row = 25;
    }
    Log("VioGetMode", "", fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

APIRET VioGetCurPos(USHORT* row, USHORT* column, HVIO) {
    bool fails = Strikes("VioGetCurPos");
    // The position is fixed: VioSetCurPos only records what it is asked for and does not move what
    // is reported here.
    if (!fails) {
        *row = 3;
        *column = 7;
    }
    Log("VioGetCurPos", "", fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

APIRET VioReadCellStr(CHAR* cells, USHORT* bytes, USHORT, USHORT, HVIO) {
    bool fails = Strikes("VioReadCellStr");
    // A cell is a character byte followed by its attribute byte, so the buffer needs room for two.
    // The count is set to the bytes filled in, however many were asked for.
    if (!fails && *bytes >= 2) {
        cells[0] = 'x';
        cells[1] = CHAR(0x9E);
        *bytes = 2;
    }
    Log("VioReadCellStr", "", fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

APIRET VioWrtNCell(const BYTE* cell, ULONG times, USHORT row, USHORT column, HVIO) {
    bool fails = Strikes("VioWrtNCell");
    // The character and attribute are recorded as numbers, followed by the repeat count, row and
    // column. A blank with attribute 7 written 2000 times from the top left reads "32 7 2000 0 0".
    Log("VioWrtNCell",
        std::to_string(cell[0]) + " " + std::to_string(cell[1]) + " " + std::to_string(times) + " " +
            std::to_string(row) + " " + std::to_string(column),
        fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

APIRET VioSetCurPos(USHORT row, USHORT column, HVIO) {
    bool fails = Strikes("VioSetCurPos");
    Log("VioSetCurPos", std::to_string(row) + " " + std::to_string(column), fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

APIRET KbdPeek(KBDKEYINFO* key, HKBD) {
    bool fails = Strikes("KbdPeek");
    // With no key waiting the call still succeeds and leaves `key` as it was, so the caller must
    // clear fbStatus beforehand to tell the two apart. Peeking does not take the key.
    if (!fails && scenario::KeyWaits()) {
        key->chChar = UCHAR(scenario::WaitingKey());
        key->fbStatus = KBDTRF_FINAL_CHAR_IN;
    }
    Log("KbdPeek", "", fails);
    return fails ? ERROR_KBD_INVALID_HANDLE : NO_ERROR;
}

// A failed read takes nothing: the key waits for the next one.
APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD) {
    bool fails = Strikes("KbdCharIn");
    if (!fails) {
        // The key is read before TakeKey removes it. `wait` is only recorded; this call never
        // blocks.
        key->chChar = UCHAR(scenario::WaitingKey());
        key->fbStatus = KBDTRF_FINAL_CHAR_IN;
        scenario::TakeKey();
    }
    Log("KbdCharIn", std::to_string(wait) + " mask " + std::to_string(keyboardMask), fails);
    return fails ? ERROR_KBD_INVALID_HANDLE : NO_ERROR;
}

APIRET KbdGetStatus(KBDINFO* status, HKBD) {
    bool fails = Strikes("KbdGetStatus");
    if (!fails)
        status->fsMask = keyboardMask;
    Log("KbdGetStatus", "", fails);
    return fails ? ERROR_KBD_INVALID_HANDLE : NO_ERROR;
}

APIRET KbdSetStatus(const KBDINFO* status, HKBD) {
    bool fails = Strikes("KbdSetStatus");
    // A struck call keeps the old mask, while the record shows the one asked for. Whether a change
    // took hold is seen in the mask that later KbdCharIn entries carry.
    if (!fails)
        keyboardMask = status->fsMask;
    Log("KbdSetStatus", std::to_string(status->fsMask), fails);
    return fails ? ERROR_KBD_INVALID_HANDLE : NO_ERROR;
}

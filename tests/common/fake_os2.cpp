/*
 * Answers the OS/2 Dos, Vio, Kbd and Win calls out of the variables defined at its top, which a
 * test sets beforehand. Apart from DosExit, a call counts itself with Strikes and logs one event,
 * in which only a struck call is marked failed; a refusal for bad arguments is not. Searches run
 * through OpenSearch, Find and Deliver over one shared table, key reads through KeyHere and
 * TakeKey. Reset gives the variables their starting values and has to come before a test that
 * relies on them.
 */
#include "fake_os2.h"

#include "fault_plan.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using faults::Log;
using faults::Strikes;

namespace fake::os2 {

std::vector<std::vector<Match>> Listings;
std::string Pattern;
ULONG BootDrive;
std::string Written;
std::vector<ULONG> WriteSizes;
ULONG HandleType;
DATETIME Now;
APIRET DateTimeResult;
bool CellReadable;
BYTE CellAttribute;
std::deque<KBDKEYINFO> Keys;
APIRET PeekResult;
APIRET CharInResult;
USHORT KeyboardMask;
HOBJECT Desktop;
std::function<void(ULONG)> AtExit;

namespace {

constexpr APIRET kFailure = ERROR_NOT_ENOUGH_MEMORY;

// One opened search: `listing` indexes Listings, `next` the match within it that Deliver hands out
// next.
struct Search {
    HDIR handle;
    std::size_t listing;
    std::size_t next;
};
// Entries stay until Reset, even closed ones, so a handle number is not given out twice within a
// test.
std::vector<Search> searches;
std::size_t listingsUsed;
HAB lastAnchorBlock;

std::string Number(ULONG value) {
    return std::to_string(value);
}

// Hands out one match per call and steps on. At the end of the listing it sets the count to 0 and
// leaves the buffer alone, however often it is asked again.
APIRET Deliver(Search& search, void* buffer, ULONG* count) {
    const std::vector<Match>& listing = Listings[search.listing];
    if (search.next >= listing.size()) {
        *count = 0;
        return ERROR_NO_MORE_FILES;
    }
    FILEFINDBUF3 match{};
    match.cbFile = listing[search.next].size;
    // The length is kept in one byte and the name is copied with its terminator, so a scripted
    // name must fit achName.
    match.cchName = UCHAR(listing[search.next].name.size());
    std::strcpy(match.achName, listing[search.next].name.c_str());
    std::memcpy(buffer, &match, sizeof match);
    ++search.next;
    *count = 1;
    return NO_ERROR;
}

// The pointer is into the vector, so it holds only until OpenSearch adds another entry.
Search* Find(HDIR handle) {
    for (Search& search : searches)
        if (search.handle == handle)
            return &search;
    return nullptr;
}

bool Searchable(PCSZ pattern, HDIR handle, ULONG attributes, ULONG bytes, ULONG count, ULONG level) {
    // An empty Pattern lets every search through. Otherwise the handle must come in as
    // HDIR_CREATE, which is why this is asked before OpenSearch overwrites it.
    return Pattern.empty() || (pattern == Pattern && attributes == FILE_NORMAL && handle == HDIR_CREATE &&
                               bytes >= sizeof(FILEFINDBUF3) && count == 1 && level == FIL_STANDARD);
}

APIRET OpenSearch(HDIR* handle, void* buffer, ULONG* count) {
    // With no listings at all, no search is opened and the caller's handle keeps its value.
    if (Listings.empty()) {
        *count = 0;
        return ERROR_NO_MORE_FILES;
    }
    // With two listings, the first search gets index 0, the second 1 and the third min(2, 1) = 1
    // again, while the handles still differ: 100, 101, 102.
    std::size_t listing = std::min(listingsUsed, Listings.size() - 1);
    searches.push_back({HDIR(100 + listingsUsed), listing, 0});
    ++listingsUsed;
    *handle = searches.back().handle;
    // An empty listing reports no more files here, yet the search has its handle and has used up
    // its turn.
    return Deliver(searches.back(), buffer, count);
}

// Whole seconds from 1970 as the local date and time of early January 1970, in UTC.
DATETIME DateTimeOf(LONG seconds) {
    DATETIME now{};
    now.year = 1970;
    now.month = 1;
    // 90061 seconds give day 2, 01:01:01. Days do not carry into the month, so readings must stay
    // below 31 * 86400.
    now.day = UCHAR(1 + seconds / 86400);
    now.hours = UCHAR(seconds / 3600 % 24);
    now.minutes = UCHAR(seconds / 60 % 60);
    now.seconds = UCHAR(seconds % 60);
    now.timezone = 0;
    return now;
}

// The key KbdPeek and KbdCharIn see, if one is there.
bool KeyHere(KBDKEYINFO* key) {
    // Scripted Keys come before the script's own key. The key is only copied, so a peek can be
    // repeated.
    if (!Keys.empty()) {
        *key = Keys.front();
        return true;
    }
    if (!fake::KeyInFront())
        return false;
    *key = KBDKEYINFO{};
    key->chChar = UCHAR(fake::KeyAtFront());
    key->fbStatus = KBDTRF_FINAL_CHAR_IN;
    return true;
}

// Picks the source by the same test as KeyHere, so it drops the key just seen. Call it only after
// KeyHere returned true.
void TakeKey() {
    if (!Keys.empty())
        Keys.pop_front();
    else
        fake::DropKey();
}

}  // namespace

void Reset() {
    // Empties the record only; the armed fault and its call counts stay until faults::Arm.
    faults::ClearEvents();
    Listings.clear();
    Pattern.clear();
    BootDrive = 3;
    Written.clear();
    WriteSizes.clear();
    HandleType = HANDTYPE_DEVICE;
    DateTimeResult = NO_ERROR;
    Now = DATETIME{};
    CellReadable = true;
    CellAttribute = 0x1E;
    Keys.clear();
    PeekResult = NO_ERROR;
    CharInResult = NO_ERROR;
    KeyboardMask = KEYBOARD_ECHO_OFF | KEYBOARD_ASCII_MODE;
    Desktop = 0x5000;
    AtExit = nullptr;
    searches.clear();
    listingsUsed = 0;
    lastAnchorBlock = 0x100;
}

}  // namespace fake::os2

using namespace fake::os2;

// ---- Kernel ------------------------------------------------------------

APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG bytes) {
    bool fails = Strikes("DosQuerySysInfo");
    // Only the boot drive alone, in a 4-byte buffer, is answered; other questions fail and leave
    // the buffer as it was.
    bool asked = first == QSV_BOOT_DRIVE && last == QSV_BOOT_DRIVE && bytes == 4;
    if (!fails && asked)
        *static_cast<ULONG*>(buffer) = BootDrive;
    Log("DosQuerySysInfo", Number(first) + " " + Number(last) + " " + Number(bytes), fails);
    return !fails && asked ? NO_ERROR : kFailure;
}

APIRET DosGetDateTime(DATETIME* now) {
    // The reading is taken before the fault is asked, so a struck call uses it up too and Now
    // still moves on.
    if (fake::ClockInFront())
        Now = DateTimeOf(fake::TakeClock());
    bool fails = Strikes("DosGetDateTime");
    if (!fails)
        *now = Now;
    Log("DosGetDateTime", "", fails);
    // A DateTimeResult other than NO_ERROR comes back with the time already filled in.
    return fails ? kFailure : DateTimeResult;
}

APIRET DosFindFirst(PCSZ pattern, HDIR* handle, ULONG attributes, void* buffer, ULONG bytes, ULONG* count,
                    ULONG level) {
    bool fails = Strikes("DosFindFirst");
    // Logged before the search opens, so the record holds the handle and count as passed in.
    Log("DosFindFirst",
        std::string(pattern) + " " + Number(*handle) + " " + Number(attributes) + " " + Number(bytes) + " " +
            Number(*count) + " " + Number(level),
        fails);
    // A struck or refused search does not use up a listing; the next one gets it.
    if (fails)
        return kFailure;
    if (!Searchable(pattern, *handle, attributes, bytes, *count, level))
        return ERROR_PATH_NOT_FOUND;
    return OpenSearch(handle, buffer, count);
}

APIRET DosFindNext(HDIR handle, void* buffer, ULONG bytes, ULONG* count) {
    bool fails = Strikes("DosFindNext");
    Log("DosFindNext", Number(handle) + " " + Number(bytes) + " " + Number(*count), fails);
    Search* search = Find(handle);
    if (fails)
        return kFailure;
    if (search == nullptr || bytes < sizeof(FILEFINDBUF3))
        return ERROR_INVALID_HANDLE;
    return Deliver(*search, buffer, count);
}

APIRET DosFindClose(HDIR handle) {
    bool fails = Strikes("DosFindClose");
    Log("DosFindClose", Number(handle), fails);
    Search* search = Find(handle);
    if (fails || search == nullptr)
        return fails ? kFailure : ERROR_INVALID_HANDLE;
    // Zeroing the handle retires the search: a later DosFindNext or second close with the old
    // number finds no entry.
    search->handle = 0;
    return NO_ERROR;
}

// The detail is what the write took: nothing when it fails, the first half
// of the bytes when it takes part of them.
APIRET DosWrite(HFILE file, const void* buffer, ULONG bytes, ULONG* written) {
    bool fails = Strikes("DosWrite");
    bool partial = fails && faults::ArmedManner() == "partial";
    *written = file != 1 || (fails && !partial) ? 0 : partial ? std::max<ULONG>(1, bytes / 2) : bytes;
    std::string taken(static_cast<const char*>(buffer), *written);
    Written += taken;
    // The size asked for, not the size taken, and noted for failed writes as well.
    WriteSizes.push_back(bytes);
    Log("DosWrite", taken, fails);
    // A partial write returns NO_ERROR, so the caller learns of it only from `written`.
    return fails && !partial ? ERROR_WRITE_FAULT : NO_ERROR;
}

APIRET DosQueryHType(HFILE file, ULONG* type, ULONG* attributes) {
    bool fails = Strikes("DosQueryHType");
    if (!fails) {
        *type = HandleType;
        *attributes = 0;
    }
    Log("DosQueryHType", Number(file), fails);
    return fails ? ERROR_INVALID_HANDLE : NO_ERROR;
}

// A run in a child sends its record and ends as runs end; a test's process
// ends with the result, once AtExit has checked it.
void DosExit(ULONG action, ULONG result) {
    Log("DosExit", Number(action) + " " + Number(result));
    // Finish does not return, so within a run AtExit is not called.
    if (faults::InRun())
        faults::Finish();
    if (AtExit)
        AtExit(result);
    // Ends the process without destructors or flushing of stdio. The parent sees only the low 8
    // bits of the result.
    _exit(int(result));
}

// ---- Screen ------------------------------------------------------------

APIRET VioGetMode(VIOMODEINFO* mode, HVIO) {
    bool fails = Strikes("VioGetMode");
    if (!fails) {
        // Only the size is filled in; the other fields keep what the caller put there.
        mode->col = 80;
        mode->row = 25;
    }
    Log("VioGetMode", "", fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

// The position is fixed: VioSetCurPos is recorded but does not move it.
APIRET VioGetCurPos(USHORT* row, USHORT* column, HVIO) {
    bool fails = Strikes("VioGetCurPos");
    if (!fails) {
        *row = 3;
        *column = 7;
    }
    Log("VioGetCurPos", "", fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

APIRET VioReadCellStr(CHAR* cells, USHORT* bytes, USHORT row, USHORT column, HVIO) {
    bool fails = Strikes("VioReadCellStr");
    Log("VioReadCellStr", Number(*bytes) + " " + Number(row) + " " + Number(column), fails);
    // A cell is a character and its attribute, so fewer than 2 bytes cannot hold one.
    if (fails || !CellReadable || *bytes < 2)
        return ERROR_VIO_INVALID_HANDLE;
    cells[0] = 'x';
    cells[1] = CHAR(CellAttribute);
    *bytes = 2;
    return NO_ERROR;
}

APIRET VioWrtNCell(const BYTE* cell, ULONG times, USHORT row, USHORT column, HVIO hvio) {
    bool fails = Strikes("VioWrtNCell");
    Log("VioWrtNCell",
        Number(cell[0]) + " " + Number(cell[1]) + " " + Number(times) + " " + Number(row) + " " + Number(column) + " " +
            Number(hvio),
        fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

APIRET VioSetCurPos(USHORT row, USHORT column, HVIO hvio) {
    bool fails = Strikes("VioSetCurPos");
    Log("VioSetCurPos", Number(row) + " " + Number(column) + " " + Number(hvio), fails);
    return fails ? ERROR_VIO_INVALID_HANDLE : NO_ERROR;
}

// ---- Keyboard ----------------------------------------------------------

APIRET KbdPeek(KBDKEYINFO* key, HKBD) {
    bool fails = Strikes("KbdPeek");
    // With no key waiting the caller gets a zeroed key, whose status lacks KBDTRF_FINAL_CHAR_IN.
    // PeekResult is returned either way.
    if (!fails && !KeyHere(key))
        *key = KBDKEYINFO{};
    Log("KbdPeek", "", fails);
    return fails ? ERROR_KBD_INVALID_HANDLE : PeekResult;
}

// A failed read takes nothing: the key waits for the next one.
APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD) {
    bool fails = Strikes("KbdCharIn");
    Log("KbdCharIn", Number(wait) + " mask " + Number(KeyboardMask), fails);
    if (fails)
        return ERROR_KBD_INVALID_HANDLE;
    // Returned before the key is touched, so a scripted error leaves it waiting.
    if (CharInResult != NO_ERROR)
        return CharInResult;
    // `wait` is only recorded: with no key to give, the call fails at once instead of blocking.
    if (!KeyHere(key))
        return ERROR_KBD_INVALID_HANDLE;
    TakeKey();
    return NO_ERROR;
}

APIRET KbdGetStatus(KBDINFO* status, HKBD) {
    bool fails = Strikes("KbdGetStatus");
    Log("KbdGetStatus", Number(status->cb), fails);
    if (fails)
        return ERROR_KBD_INVALID_HANDLE;
    status->fsMask = KeyboardMask;
    return NO_ERROR;
}

APIRET KbdSetStatus(const KBDINFO* status, HKBD) {
    bool fails = Strikes("KbdSetStatus");
    Log("KbdSetStatus", Number(status->fsMask), fails);
    if (fails)
        return ERROR_KBD_INVALID_HANDLE;
    // Kept for later calls: KbdGetStatus reports this mask and KbdCharIn logs it, which shows the
    // mode each read was made in.
    KeyboardMask = status->fsMask;
    return NO_ERROR;
}

// ---- Presentation Manager and Workplace Shell --------------------------
// A failed call changes nothing; the handles it is given come back in the
// record.

HAB WinInitialize(ULONG options) {
    bool fails = Strikes("WinInitialize");
    Log("WinInitialize", Number(options), fails);
    // The first block after Reset is 0x101. A struck call does not advance the counter.
    return fails ? NULLHANDLE : ++lastAnchorBlock;
}

HMQ WinCreateMsgQueue(HAB hab, LONG size) {
    bool fails = Strikes("WinCreateMsgQueue");
    Log("WinCreateMsgQueue", Number(hab) + " " + std::to_string(size), fails);
    // The queue handle is derived from its anchor block, 0x101 giving 0x1101, so the record shows
    // which block a queue belongs to.
    return fails || hab == NULLHANDLE ? NULLHANDLE : hab + 0x1000;
}

HOBJECT WinQueryObject(PCSZ id) {
    bool fails = Strikes("WinQueryObject");
    Log("WinQueryObject", id, fails);
    return !fails && std::strcmp(id, "<WP_DESKTOP>") == 0 ? Desktop : NULLHANDLE;
}

BOOL WinSetObjectData(HOBJECT object, PCSZ setup) {
    bool fails = Strikes("WinSetObjectData");
    Log("WinSetObjectData", Number(object) + " " + setup, fails);
    // The null check matters when a test sets Desktop to 0, as a null object would otherwise match
    // it.
    return !fails && object != NULLHANDLE && object == Desktop;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    bool fails = Strikes("WinDestroyMsgQueue");
    Log("WinDestroyMsgQueue", Number(hmq), fails);
    // Any handle but null is accepted; whether it was created, or destroyed before, shows only in
    // the record.
    return !fails && hmq != NULLHANDLE;
}

BOOL WinTerminate(HAB hab) {
    bool fails = Strikes("WinTerminate");
    Log("WinTerminate", Number(hab), fails);
    return !fails && hab != NULLHANDLE;
}

/*
 * Plays kernel, screen and keyboard to the services, taking results from variables a test sets and
 * logging arguments as text for exact comparison. Searches walk Listings with a position kept per
 * handle, so several can be open together. The key queue and the keyboard mask carry over from
 * call to call, so a mask set by one call is in force for the next read. Reset restores the
 * defaults, and a test sets its own values after it.
 */
#include "fake_os2.h"

#include <cstring>
#include <unistd.h>

namespace fake {

std::vector<std::string> Calls;
std::vector<std::vector<Match>> Listings;
std::string Written;
std::vector<ULONG> WriteSizes;
ULONG HandleType;
APIRET DateTimeResult;
DATETIME Now;
bool CellReadable;
BYTE CellAttribute;
std::deque<KBDKEYINFO> Keys;
APIRET PeekResult;
APIRET CharInResult;
USHORT KeyboardMask;

// An open search: the index of its listing in Listings, and the index of the match to hand out
// next.
struct Search {
    HDIR handle;
    std::size_t listing;
    std::size_t next;
};
static std::vector<Search> Searches;
static std::size_t ListingsUsed;

void Reset() {
    Calls.clear();
    Listings.clear();
    Written.clear();
    WriteSizes.clear();
    // Output counts as going to a device unless a test chooses another type.
    HandleType = HANDTYPE_DEVICE;
    DateTimeResult = NO_ERROR;
    Now = DATETIME{};
    CellReadable = true;
    // Background 1 with foreground 14, which appears as 30 in the logged cell.
    CellAttribute = 0x1E;
    Keys.clear();
    PeekResult = NO_ERROR;
    CharInResult = NO_ERROR;
    KeyboardMask = KEYBOARD_ECHO_OFF | KEYBOARD_ASCII_MODE;
    Searches.clear();
    ListingsUsed = 0;
}

static void Record(const std::string& call) {
    Calls.push_back(call);
}

// Hands out one match per call and reports a count of 1. At the end of the listing it sets the
// count to 0 and leaves the buffer alone.
static APIRET Deliver(Search& search, void* buffer, ULONG* count) {
    const std::vector<Match>& listing = Listings[search.listing];
    if (search.next >= listing.size()) {
        *count = 0;
        return ERROR_NO_MORE_FILES;
    }
    FILEFINDBUF3 match{};
    match.cbFile = listing[search.next].size;
    // Names in Listings must fit achName with their terminator, and their length must fit in one
    // byte.
    match.cchName = UCHAR(listing[search.next].name.size());
    std::strcpy(match.achName, listing[search.next].name.c_str());
    std::memcpy(buffer, &match, sizeof match);
    ++search.next;
    *count = 1;
    return NO_ERROR;
}

}  // namespace fake

using namespace fake;

// Answers 3 whatever value is asked for, which is drive C when A is 1.
APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG bytes) {
    Record("DosQuerySysInfo " + std::to_string(first) + " " + std::to_string(last) + " " +
           std::to_string(bytes));
    *static_cast<ULONG*>(buffer) = 3;
    return NO_ERROR;
}

APIRET DosGetDateTime(DATETIME* now) {
    *now = Now;
    // The time is filled in even when an error is returned, so only the result code tells the
    // caller to ignore it.
    return DateTimeResult;
}

APIRET DosFindFirst(PCSZ pattern, HDIR* handle, ULONG attributes, void* buffer, ULONG bytes,
                    ULONG* count, ULONG level) {
    // Logged before the handle and count are overwritten, so the text shows what the caller passed
    // in.
    Record(std::string("DosFindFirst ") + pattern + " " + std::to_string(*handle) + " " +
           std::to_string(attributes) + " " + std::to_string(bytes) + " " + std::to_string(*count) +
           " " + std::to_string(level));
    // An empty listing is still used up, so the next search moves on to the one after it. The
    // caller's handle stays as it was.
    if (ListingsUsed >= Listings.size() || Listings[ListingsUsed].empty()) {
        ++ListingsUsed;
        *count = 0;
        return ERROR_NO_MORE_FILES;
    }
    // The handle comes from the listing's index: the first listing gives 100 and the third gives
    // 102, even if the second was empty.
    Searches.push_back({HDIR(100 + ListingsUsed), ListingsUsed, 0});
    ++ListingsUsed;
    *handle = Searches.back().handle;
    return Deliver(Searches.back(), buffer, count);
}

APIRET DosFindNext(HDIR handle, void* buffer, ULONG bytes, ULONG* count) {
    Record("DosFindNext " + std::to_string(handle) + " " + std::to_string(bytes) + " " +
           std::to_string(*count));
    for (Search& search : Searches)
        if (search.handle == handle)
            return Deliver(search, buffer, count);
    return ERROR_INVALID_HANDLE;
}

APIRET DosFindClose(HDIR handle) {
    // A close shows only in the log; the entry in Searches stays until Reset.
    Record("DosFindClose " + std::to_string(handle));
    return NO_ERROR;
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG bytes, ULONG* written) {
    Record("DosWrite " + std::to_string(file) + " " + std::to_string(bytes));
    Written.append(static_cast<const char*>(buffer), bytes);
    // Sizes are kept apart from the text so that a test can tell one write from several that add
    // up to the same bytes.
    WriteSizes.push_back(bytes);
    *written = bytes;
    return NO_ERROR;
}

APIRET DosQueryHType(HFILE file, ULONG* type, ULONG* attributes) {
    Record("DosQueryHType " + std::to_string(file));
    *type = HandleType;
    *attributes = 0;
    return NO_ERROR;
}

void DosExit(ULONG action, ULONG result) {
    // Recorded before the check runs, so the check can find this call as the last entry.
    Record("DosExit " + std::to_string(action) + " " + std::to_string(result));
    // The test that ends the process checks the record first; see services_test.
    extern void CheckAtExit(ULONG result);
    CheckAtExit(result);
    // Ends the process without exit handlers or stdio flushing, so the C runtime adds nothing
    // after the check.
    _exit(int(result));
}

APIRET VioGetMode(VIOMODEINFO* mode, HVIO) {
    // 80 by 25 makes the 2000 cells that a full clear must cover.
    mode->col = 80;
    mode->row = 25;
    return NO_ERROR;
}

// Row and column differ, so a caller that swaps them shows up in the log.
APIRET VioGetCurPos(USHORT* row, USHORT* column, HVIO) {
    *row = 3;
    *column = 7;
    return NO_ERROR;
}

APIRET VioReadCellStr(CHAR* cells, USHORT* bytes, USHORT row, USHORT column, HVIO) {
    Record("VioReadCellStr " + std::to_string(*bytes) + " " + std::to_string(row) + " " +
           std::to_string(column));
    if (!CellReadable)
        return ERROR_VIO_INVALID_HANDLE;
    // One cell is a character byte and an attribute byte. The character is not a blank, so reusing
    // it for clearing would be noticed.
    cells[0] = 'x';
    cells[1] = CHAR(CellAttribute);
    *bytes = 2;
    return NO_ERROR;
}

APIRET VioWrtNCell(const BYTE* cell, ULONG times, USHORT row, USHORT column, HVIO hvio) {
    Record("VioWrtNCell " + std::to_string(cell[0]) + " " + std::to_string(cell[1]) + " " +
           std::to_string(times) + " " + std::to_string(row) + " " + std::to_string(column) + " " +
           std::to_string(hvio));
    return NO_ERROR;
}

APIRET VioSetCurPos(USHORT row, USHORT column, HVIO hvio) {
    Record("VioSetCurPos " + std::to_string(row) + " " + std::to_string(column) + " " +
           std::to_string(hvio));
    return NO_ERROR;
}

// Leaves the key in the queue. With no keys it still returns PeekResult and a zeroed key, so a
// caller must look at the key's status flags too.
APIRET KbdPeek(KBDKEYINFO* key, HKBD) {
    Record("KbdPeek");
    *key = KBDKEYINFO{};
    if (!Keys.empty())
        *key = Keys.front();
    return PeekResult;
}

APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD) {
    // The mask in force is logged with the read, so a test can see which mode it was made in.
    Record("KbdCharIn " + std::to_string(wait) + " mask " + std::to_string(KeyboardMask));
    // A set error wins over queued keys. An empty queue gives an error instead of waiting, and
    // neither case changes the key or the queue.
    if (CharInResult != NO_ERROR || Keys.empty())
        return CharInResult != NO_ERROR ? CharInResult : ERROR_KBD_INVALID_HANDLE;
    *key = Keys.front();
    Keys.pop_front();
    return NO_ERROR;
}

APIRET KbdGetStatus(KBDINFO* status, HKBD) {
    // Logs the size field as the caller filled it in before the call.
    Record("KbdGetStatus " + std::to_string(status->cb));
    status->fsMask = KeyboardMask;
    return NO_ERROR;
}

APIRET KbdSetStatus(const KBDINFO* status, HKBD) {
    Record("KbdSetStatus " + std::to_string(status->fsMask));
    KeyboardMask = status->fsMask;
    return NO_ERROR;
}

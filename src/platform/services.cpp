/*
 * Carries console output, key reads, file searches, clock reads and memory blocks over to the OS/2
 * calls, keeping its state in file-wide variables. Printing and clearing the screen first take the
 * screen size, text attribute and kind of output. Text bound for anything but a device gathers in
 * a buffer, which EndProcess empties before it exits. A search is tied to the address of the
 * caller's record, so the record must stay in place between start and continue. The state has no
 * lock, so callers must keep to one thread.
 */
#include "services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- Process state, taken once when the console is first used ----------

static bool ProcessStateTaken;
// Both stay 0 when the mode cannot be read, and ClearScreen then asks for 0 cells.
static USHORT ScreenColumns;
static USHORT ScreenRows;
static BYTE TextAttribute = 0x07;
static bool OutputBuffered;
static char OutputBuffer[512];
static ULONG OutputLength;

static void TakeProcessState() {
    if (ProcessStateTaken)
        return;
    // Set before the queries, so one that fails is not tried again and its default stays in force.
    ProcessStateTaken = true;

    VIOMODEINFO mode{};
    mode.cb = sizeof mode;
    if (VioGetMode(&mode, 0) == NO_ERROR) {
        ScreenColumns = mode.col;
        ScreenRows = mode.row;
    }
    USHORT row = 0, column = 0;
    CHAR cell[2];
    USHORT cellBytes = sizeof cell;
    // The cursor position must be read first, as it picks the cell. Its second byte is the
    // attribute, kept without the top bit: 0x87 becomes 0x07.
    if (VioGetCurPos(&row, &column, 0) == NO_ERROR && VioReadCellStr(cell, &cellBytes, row, column, 0) == NO_ERROR &&
        cellBytes == sizeof cell)
        TextAttribute = BYTE(cell[1]) & ~0x80;

    // Starts as a file, so a failed query leaves output buffered.
    ULONG type = HANDTYPE_FILE, attributes = 0;
    DosQueryHType(1, &type, &attributes);
    OutputBuffered = (type & 0xFF) != HANDTYPE_DEVICE;
}

// ---- Kernel ------------------------------------------------------------

void QueryBootDrive(ULONG* driveNumber) {
    DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, driveNumber, sizeof *driveNumber);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
static std::int64_t DaysSinceEpoch(int year, int month, int day) {
    // The year is counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    int era = year / 400;
    int yearOfEra = year - era * 400;
    int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1970-01-01 gives year 1969, era 4, year of era 369 and day of year 306, so day of era
    // 135080; 4 * 146097 + 135080 - 719468 = 0.
    return std::int64_t(era) * 146097 + dayOfEra - 719468;
}

LONG ReadClock() {
    DATETIME now{};
    if (DosGetDateTime(&now) != NO_ERROR)
        return -1;
    if (now.year < 1970 || now.year > 2038 || now.month < 1 || now.month > 12 || now.day < 1 || now.day > 31)
        return -1;
    // Summed in 64 bits, so the range test below sees the true value. The zone is added: 13:00 at
    // -60 is 46800 - 3600 = 43200, noon UTC.
    std::int64_t seconds = DaysSinceEpoch(now.year, now.month, now.day) * 86400 + now.hours * 3600 + now.minutes * 60 +
                           now.seconds;
    // Counting from UTC keeps a daylight-saving switch from moving the next change.
    if (now.timezone != -1)
        seconds += now.timezone * 60;
    // The year test lets all of 2038 through, but a LONG ends on 19 January at 03:14:07 UTC; later
    // times give -1, and so does 0 or less.
    if (seconds <= 0 || seconds > INT32_MAX)
        return -1;
    return LONG(seconds);
}

// One open search handle per record: the one its last StartFileSearch opened.
struct OpenSearch {
    // The record's address is the key; null marks a free slot.
    SearchRecord* record;
    HDIR handle;
    bool open;
};
// A slot stays with its record once claimed, so eight different records can be searched with; for
// a ninth, StartFileSearch returns -1.
static OpenSearch OpenSearches[8];

static OpenSearch* TrackSearch(SearchRecord* record) {
    OpenSearch* unused = nullptr;
    // The whole table is looked through before a free slot is claimed, so that no record gets two.
    for (OpenSearch& search : OpenSearches) {
        if (search.record == record)
            return &search;
        if (search.record == nullptr && unused == nullptr)
            unused = &search;
    }
    if (unused != nullptr)
        unused->record = record;
    return unused;
}

static void CopyMatch(const FILEFINDBUF3& match, HDIR handle, SearchRecord* record) {
    record->handle = handle;
    record->size = match.cbFile;
    record->attributes = match.attrFile;
    record->time = match.ftimeLastWrite.packed;
    record->date = match.fdateLastWrite.packed;
    // A name length byte cannot pass the 255 characters the record holds.
    std::memcpy(record->name, match.achName, match.cchName);
    record->name[match.cchName] = '\0';
}

int StartFileSearch(const char* pattern, SearchRecord* record, ULONG attributes) {
    OpenSearch* search = TrackSearch(record);
    if (search == nullptr)
        return -1;
    // The old handle is closed and marked so before the new search: if that finds nothing,
    // ContinueFileSearch returns -1 rather than using a closed handle.
    if (search->open) {
        DosFindClose(search->handle);
        search->open = false;
    }
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF3 match;
    // One match a call, as the buffer holds a single result.
    ULONG count = 1;
    if (DosFindFirst(pattern, &handle, attributes, &match, sizeof match, &count, FIL_STANDARD) != NO_ERROR ||
        count == 0)
        return -1;
    search->handle = handle;
    search->open = true;
    CopyMatch(match, handle, record);
    return 0;
}

int ContinueFileSearch(SearchRecord* record) {
    // Only the handle this record's last search opened: a closed one may
    // since have been given to another search.
    OpenSearch* search = TrackSearch(record);
    if (search == nullptr || !search->open)
        return -1;
    FILEFINDBUF3 match;
    ULONG count = 1;
    if (DosFindNext(search->handle, &match, sizeof match, &count) != NO_ERROR || count == 0)
        return -1;
    CopyMatch(match, search->handle, record);
    return 0;
}

// ---- Standard output ---------------------------------------------------

// A write may take part of the text; the rest follows until all of it is
// out, or the handle fails or takes nothing more.
static void WriteOut(const char* bytes, ULONG length) {
    while (length > 0) {
        ULONG written = 0;
        // A count above `length` would wrap the unsigned remainder, and a count of 0 would loop
        // for good.
        if (DosWrite(1, bytes, length, &written) != NO_ERROR || written == 0 || written > length)
            return;
        bytes += written;
        length -= written;
    }
}

static void FlushOutput() {
    WriteOut(OutputBuffer, OutputLength);
    OutputLength = 0;
}

static void QueueOutput(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        OutputBuffer[OutputLength++] = text[i];
        // Flushing as soon as the buffer is full keeps OutputLength below 512 on entry, so the
        // store above stays in bounds.
        if (OutputLength == sizeof OutputBuffer)
            FlushOutput();
    }
}

void PrintFormatted(const char* format, ...) {
    TakeProcessState();
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    // Measuring uses up an argument list, so it works on a copy and leaves the original for the
    // real formatting.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // One more than the length, for the terminator. A negative length, a format error, gets one
    // byte and prints nothing.
    std::vector<char> text(length > 0 ? length + 1 : 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);

    // Text mode: every line feed goes out as carriage return + line feed.
    std::vector<char> lines;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\n')
            lines.push_back('\r');
        lines.push_back(text[i]);
    }
    if (OutputBuffered) {
        QueueOutput(lines.data(), lines.size());
    } else {
        WriteOut(lines.data(), ULONG(lines.size()));
    }
}

void EndProcess(int code) {
    FlushOutput();
    DosExit(EXIT_PROCESS, ULONG(code));
}

// ---- Console -----------------------------------------------------------

void ClearScreen() {
    TakeProcessState();
    const BYTE blank[2] = {' ', TextAttribute};
    // The widened product counts the cells from the top left corner: 80 by 25 is 2000.
    VioWrtNCell(blank, ULONG(ScreenColumns) * ScreenRows, 0, 0, 0);
    VioSetCurPos(0, 0, 0);
}

int KeyIsWaiting() {
    KBDKEYINFO key{};
    if (KbdPeek(&key, 0) != NO_ERROR)
        return 0;
    // A successful peek may still have found no key; the flag tells.
    return (key.fbStatus & KBDTRF_FINAL_CHAR_IN) != 0;
}

static bool ScanCodePending;
static UCHAR PendingScanCode;

int ReadOneKey() {
    // Second half of an extended key: the saved scan code is returned without touching the
    // keyboard.
    if (ScanCodePending) {
        ScanCodePending = false;
        return PendingScanCode;
    }
    const USHORT rawMask = KEYBOARD_ECHO_OFF | KEYBOARD_BINARY_MODE;
    KBDINFO status{};
    status.cb = sizeof status;
    USHORT savedMask = 0;
    bool maskChanged = false;
    // The mode is changed only when echo off and binary are not both set already.
    if (KbdGetStatus(&status, 0) == NO_ERROR && (status.fsMask & rawMask) != rawMask) {
        savedMask = status.fsMask;
        status.fsMask = rawMask;
        KbdSetStatus(&status, 0);
        maskChanged = true;
    }
    KBDKEYINFO key{};
    APIRET result = KbdCharIn(&key, IO_WAIT, 0);
    // Put back before the result is looked at, so a failed read also leaves the keyboard as it
    // was.
    if (maskChanged) {
        status.fsMask = savedMask;
        KbdSetStatus(&status, 0);
    }
    if (result != NO_ERROR)
        return -1;
    // F1, with character 0 and scan code 0x3B, returns 0 now and 59 on the next call.
    if (key.chChar == 0 || key.chChar == 0xE0) {
        PendingScanCode = key.chScan;
        ScanCodePending = true;
        return 0;
    }
    return key.chChar;
}

// ---- Memory ------------------------------------------------------------

void* AllocateZeroed(std::size_t bytes) {
    return std::calloc(bytes, 1);
}

// Takes null too, which free ignores.
void ReleaseBlock(void* block) {
    std::free(block);
}

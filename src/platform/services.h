// The kernel and console services the rotator calls. Each is one thin layer
// over the OS/2 calls of os2api.h; none reports a failure to the user. The
// rest of the rotator's surface is the six PMWIN/PMWP calls of os2api.h,
// which the background change makes itself (fuzz/rotator_stubs.cpp lists
// the whole surface on one page).
#pragma once

#include "os2api.h"

#include <cstddef>

// The caller's file-search record; the rotator reads only `name`.
struct SearchRecord {
    ULONG handle;
    ULONG size;
    ULONG attributes;
    USHORT time;
    USHORT date;
    char name[256];
};

// Drive number into the caller's zero-filled 4-byte buffer: 1 = A:, 3 = C:.
void QueryBootDrive(ULONG* driveNumber);

// Whole seconds since 1970 from the local date and time, corrected to UTC;
// -1 when the clock cannot be read or lies outside 1970..2038.
LONG ReadClock();

// 0: a match, copied into the record; -1: no match or any error, record untouched.
int StartFileSearch(const char* pattern, SearchRecord* record, ULONG attributes);
int ContinueFileSearch(SearchRecord* record);

// Formatted text to standard output, line feeds as CR LF.
void PrintFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes what standard output still holds, then ends the process.
[[noreturn]] void EndProcess(int code);

void ClearScreen();
int KeyIsWaiting();
// A character code 1..255 (never 0xE0), 0 for an extended key whose scan
// code the next call returns, or -1 if the read failed.
int ReadOneKey();

// The catalogue's one zero-filled block; null when no memory is left.
void* AllocateZeroed(std::size_t bytes);
void ReleaseBlock(void* block);

// The OS/2 types, constants and calls that Kelvane uses, declared for our
// own platform layer. The services above are written against these alone, so
// that they would build the same against a real OS/2 kernel.
#pragma once

#include <cstdint>

typedef std::uint32_t ULONG;
typedef std::int32_t LONG;
typedef std::uint16_t USHORT;
typedef std::int16_t SHORT;
typedef std::uint8_t UCHAR;
typedef std::uint8_t BYTE;
typedef char CHAR;
typedef const char* PCSZ;
typedef ULONG APIRET;
typedef ULONG BOOL;
typedef ULONG HDIR;
typedef ULONG HFILE;
typedef USHORT HVIO;
typedef USHORT HKBD;
typedef ULONG HAB;
typedef ULONG HMQ;
typedef ULONG HOBJECT;

#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_FAULT 29
#define ERROR_NOT_SUPPORTED 50
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_LEVEL 124
#define ERROR_VIO_INVALID_HANDLE 436
#define ERROR_KBD_INVALID_HANDLE 439

#define FALSE 0
#define TRUE 1
#define NULLHANDLE 0

// ---- DOSCALLS (on Linux: linux/doscalls.cpp; DosFind* in linux/dosfind.cpp)

#define QSV_BOOT_DRIVE 5
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, void* pBuf, ULONG cbBuf);

// timezone: minutes to add to local time to get UTC (west of Greenwich is
// positive, CET is -60); -1 when the zone is not known.
struct DATETIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR hundredths;
    UCHAR day;
    UCHAR month;
    USHORT year;
    SHORT timezone;
    UCHAR weekday;
};
APIRET DosGetDateTime(DATETIME* pdt);

#define HDIR_CREATE ((HDIR)0xFFFFFFFFu)
#define FIL_STANDARD 1
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020
#define CCHMAXPATHCOMP 256

struct FDATE {
    USHORT packed;  // day 0-4, month 5-8, years since 1980 9-15
};
struct FTIME {
    USHORT packed;  // two-second units 0-4, minutes 5-10, hours 11-15
};

// One match of a FIL_STANDARD search: 286 bytes, as the 32-bit kernel laid it out.
#pragma pack(push, 2)
struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
};
#pragma pack(pop)
static_assert(sizeof(FILEFINDBUF3) == 286, "the kernel's result layout");

APIRET DosFindFirst(PCSZ pszFileSpec, HDIR* phdir, ULONG flAttribute, void* pfindbuf, ULONG cbBuf, ULONG* pcFileNames,
                    ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, void* pfindbuf, ULONG cbfindbuf, ULONG* pcFilenames);
APIRET DosFindClose(HDIR hDir);

APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual);

#define HANDTYPE_FILE 0x0000
#define HANDTYPE_DEVICE 0x0001
#define HANDTYPE_PIPE 0x0002
APIRET DosQueryHType(HFILE hFile, ULONG* pType, ULONG* pAttr);

#define EXIT_THREAD 0
#define EXIT_PROCESS 1
[[noreturn]] void DosExit(ULONG action, ULONG result);

// ---- VIOCALLS (on Linux: linux/viocalls.cpp) -----------------------------

struct VIOMODEINFO {
    USHORT cb;  // bytes of this record the caller wants filled
    UCHAR fbType;
    UCHAR color;
    USHORT col;
    USHORT row;
    USHORT hres;
    USHORT vres;
};
APIRET VioGetMode(VIOMODEINFO* pvioModeInfo, HVIO hvio);
APIRET VioGetCurPos(USHORT* pusRow, USHORT* pusColumn, HVIO hvio);
// A cell is two bytes: the character, then its attribute.
APIRET VioReadCellStr(CHAR* pchCellStr, USHORT* pcb, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET VioWrtNCell(const BYTE* pCell, ULONG ulTimes, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio);

// ---- KBDCALLS (on Linux: linux/kbdcalls.cpp) -----------------------------

#define KBDTRF_FINAL_CHAR_IN 0x40
struct KBDKEYINFO {
    UCHAR chChar;
    UCHAR chScan;
    UCHAR fbStatus;
    UCHAR bNlsShift;
    USHORT fsState;
    ULONG time;
};

#define KEYBOARD_ECHO_ON 0x0001
#define KEYBOARD_ECHO_OFF 0x0002
#define KEYBOARD_BINARY_MODE 0x0004
#define KEYBOARD_ASCII_MODE 0x0008
struct KBDINFO {
    USHORT cb;  // 10
    USHORT fsMask;
    USHORT chTurnAround;
    USHORT fsInterim;
    USHORT fsState;
};
static_assert(sizeof(KBDINFO) == 10, "the keyboard status record");

#define IO_WAIT 0
#define IO_NOWAIT 1
APIRET KbdPeek(KBDKEYINFO* pkbci, HKBD hkbd);
APIRET KbdCharIn(KBDKEYINFO* pkbci, USHORT fWait, HKBD hkbd);
APIRET KbdGetStatus(KBDINFO* pkbdinfo, HKBD hkbd);
APIRET KbdSetStatus(const KBDINFO* pkbdinfo, HKBD hkbd);

// ---- PMWIN, PMWP (on Linux: linux/pmwin.cpp, linux/pmwp.cpp) -------------

HAB WinInitialize(ULONG flOptions);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinTerminate(HAB hab);
HOBJECT WinQueryObject(PCSZ pszObjectID);
BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString);

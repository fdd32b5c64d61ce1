// Boot drive, clock, writes, handle types and process end on a Linux host.
#include "process_end.h"
#include "os2api.h"
#include "base/host_calls.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// OS2_BOOT_DRIVE holds the letter, C when unset; 0 when it is not one letter.
ULONG BootDriveNumber() {
    const char* setting = std::getenv("OS2_BOOT_DRIVE");
    if (setting == nullptr)
        return 3;
    if (std::strlen(setting) != 1)
        return 0;
    char letter = setting[0];
    if (letter >= 'A' && letter <= 'Z')
        return ULONG(letter - 'A' + 1);
    if (letter >= 'a' && letter <= 'z')
        return ULONG(letter - 'a' + 1);
    return 0;
}

// A descriptor someone made non-blocking still gets the whole buffer.
bool AwaitRoom(int fd) {
    pollfd wanted{fd, POLLOUT, 0};
    return host::calls.poll(&wanted, 1, -1) >= 0 || errno == EINTR;
}

APIRET WriteAllWaiting(int fd, const char* bytes, ULONG size, ULONG* written) {
    while (*written < size) {
        ssize_t sent = host::calls.write(fd, bytes + *written, size - *written);
        if (sent > 0) {
            *written += ULONG(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && AwaitRoom(fd))
            continue;
        return sent < 0 && errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_WRITE_FAULT;
    }
    return NO_ERROR;
}

}  // namespace

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, void* pBuf, ULONG cbBuf) {
    if (iStart != QSV_BOOT_DRIVE || iLast != QSV_BOOT_DRIVE || pBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof(ULONG))
        return ERROR_BUFFER_OVERFLOW;
    ULONG drive = BootDriveNumber();
    if (drive == 0)
        return ERROR_INVALID_PARAMETER;
    std::memcpy(pBuf, &drive, sizeof drive);
    return NO_ERROR;
}

// The kernel's clock in local time. No error code of ours names a clock that
// cannot be read; the caller only needs to know the fields are not valid.
APIRET DosGetDateTime(DATETIME* pdt) {
    timespec now;
    std::tm local{};
    if (pdt == nullptr || clock_gettime(CLOCK_REALTIME, &now) != 0 || localtime_r(&now.tv_sec, &local) == nullptr ||
        local.tm_year < -1900 || local.tm_year > 65535 - 1900)
        return ERROR_INVALID_PARAMETER;
    pdt->hours = UCHAR(local.tm_hour);
    pdt->minutes = UCHAR(local.tm_min);
    pdt->seconds = UCHAR(local.tm_sec);
    pdt->hundredths = UCHAR(now.tv_nsec / 10000000);
    pdt->day = UCHAR(local.tm_mday);
    pdt->month = UCHAR(local.tm_mon + 1);
    pdt->year = USHORT(local.tm_year + 1900);
    pdt->timezone = SHORT(-local.tm_gmtoff / 60);
    pdt->weekday = UCHAR(local.tm_wday);
    return NO_ERROR;
}

// Handle n is the host's descriptor n; the bytes go out as they are.
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual) {
    if (pcbActual == nullptr || (pBuffer == nullptr && cbWrite != 0))
        return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    if (hFile > INT_MAX)
        return ERROR_INVALID_HANDLE;
    return WriteAllWaiting(int(hFile), static_cast<const char*>(pBuffer), cbWrite, pcbActual);
}

// A terminal or other character device is a device, a socket counts as a
// pipe, anything else reads like a file. No host device has an OS/2 driver
// attribute word.
APIRET DosQueryHType(HFILE hFile, ULONG* pType, ULONG* pAttr) {
    if (pType == nullptr || pAttr == nullptr)
        return ERROR_INVALID_PARAMETER;
    struct stat info;
    if (hFile > INT_MAX || host::calls.fstat(int(hFile), &info) != 0)
        return ERROR_INVALID_HANDLE;
    if (S_ISCHR(info.st_mode))
        *pType = HANDTYPE_DEVICE;
    else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        *pType = HANDTYPE_PIPE;
    else
        *pType = HANDTYPE_FILE;
    *pAttr = 0;
    return NO_ERROR;
}

// The program has one thread, so ending the thread ends the process as well.
// _exit, not exit: no exit routines are registered to run, and the caller has
// already written out what its buffers held.
void DosExit(ULONG /*action*/, ULONG result) {
    TidyBeforeEnd();
    _exit(int(result));
}

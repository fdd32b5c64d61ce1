// The screen: the controlling terminal, never standard output, so that a
// redirected output holds only the program's messages.
#include "console.h"
#include "base/host_calls.h"
#include "os2api.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A terminal cannot be read back.
constexpr APIRET kCannotReadBack = ERROR_NOT_SUPPORTED;

// A terminal that takes nothing for this long (its output held by Ctrl+S,
// say) is given up on rather than freezing the program.
constexpr int kWriteWaitMs = 2000;

constexpr BYTE kDefaultAttribute = 0x07;

// A terminal that does not know its size is taken as the classic 80 x 24.
bool QueryScreen(int handle, winsize* size) {
    if (handle < 0 || host::calls.ioctl(handle, TIOCGWINSZ, size) != 0)
        return false;
    if (size->ws_col == 0 || size->ws_row == 0) {
        size->ws_col = 80;
        size->ws_row = 24;
    }
    return true;
}

bool WriteAllOrGiveUp(int handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t count = host::calls.write(handle, text.data() + done, text.size() - done);
        if (count > 0) {
            done += std::size_t(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        pollfd output{handle, POLLOUT, 0};
        if (count < 0 && errno == EAGAIN && host::calls.poll(&output, 1, kWriteWaitMs) > 0)
            continue;
        return false;
    }
    return true;
}

void AppendMove(std::string& text, unsigned row, unsigned column) {
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%u;%uH", row + 1, column + 1);
    text += move;
}

// CGA numbers its colours blue = 1, red = 4; the terminal red = 1, blue = 4.
unsigned AnsiColour(unsigned cga) {
    return ((cga & 1) << 2) | (cga & 2) | ((cga & 4) >> 2);
}

void AppendAttribute(std::string& text, BYTE attribute) {
    if (attribute == kDefaultAttribute) {
        text += "\x1b[0m";  // the terminal's own colours
        return;
    }
    char rendition[32];
    unsigned foreground = ((attribute & 0x08) ? 90 : 30) + AnsiColour(attribute & 0x07);
    unsigned background = 40 + AnsiColour((attribute >> 4) & 0x07);
    std::snprintf(rendition, sizeof rendition, "\x1b[0;%u;%u%sm", foreground, background,
                  (attribute & 0x80) ? ";5" : "");
    text += rendition;
}

// Any other byte would be a terminal control, or depend on a code page that
// is not known.
char Printable(BYTE character) {
    return character >= 0x20 && character < 0x7F ? char(character) : '?';
}

void AppendCells(std::string& text, char character, ULONG first, ULONG count, unsigned columns) {
    for (ULONG cell = first; cell < first + count;) {
        unsigned column = cell % columns;
        ULONG run = std::min<ULONG>(columns - column, first + count - cell);
        AppendMove(text, cell / columns, column);
        text.append(run, character);
        cell += run;
    }
}

// The console's descriptor and size, for a call at row, column of the
// screen; NO_ERROR when that position is on it.
APIRET CheckPosition(USHORT row, USHORT column, HVIO hvio, int* handle, winsize* size) {
    *handle = ConsoleHandle();
    if (hvio != 0 || !QueryScreen(*handle, size))
        return ERROR_VIO_INVALID_HANDLE;
    return row < size->ws_row && column < size->ws_col ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

}  // namespace

APIRET VioGetMode(VIOMODEINFO* pvioModeInfo, HVIO hvio) {
    if (pvioModeInfo == nullptr || pvioModeInfo->cb < sizeof pvioModeInfo->cb)
        return ERROR_INVALID_PARAMETER;
    winsize size;
    if (hvio != 0 || !QueryScreen(ConsoleHandle(), &size))
        return ERROR_VIO_INVALID_HANDLE;
    VIOMODEINFO mode{};
    mode.cb = std::min<USHORT>(pvioModeInfo->cb, sizeof mode);
    mode.fbType = 1;  // text mode on a colour display
    mode.color = 4;   // 16 colours
    mode.col = size.ws_col;
    mode.row = size.ws_row;
    mode.hres = size.ws_xpixel;  // 0 when the terminal does not tell
    mode.vres = size.ws_ypixel;
    std::memcpy(pvioModeInfo, &mode, mode.cb);
    return NO_ERROR;
}

APIRET VioGetCurPos(USHORT* /*pusRow*/, USHORT* /*pusColumn*/, HVIO hvio) {
    if (hvio != 0 || ConsoleHandle() < 0)
        return ERROR_VIO_INVALID_HANDLE;
    return kCannotReadBack;
}

APIRET VioReadCellStr(CHAR* /*pchCellStr*/, USHORT* pcb, USHORT /*usRow*/, USHORT /*usColumn*/, HVIO hvio) {
    if (pcb != nullptr)
        *pcb = 0;
    if (hvio != 0 || ConsoleHandle() < 0)
        return ERROR_VIO_INVALID_HANDLE;
    return kCannotReadBack;
}

// The cell N times from row, column on, line after line, clipped at the
// screen's end; the cursor stays where it was.
APIRET VioWrtNCell(const BYTE* pCell, ULONG ulTimes, USHORT usRow, USHORT usColumn, HVIO hvio) {
    if (pCell == nullptr)
        return ERROR_INVALID_PARAMETER;
    int handle;
    winsize size;
    if (APIRET checked = CheckPosition(usRow, usColumn, hvio, &handle, &size))
        return checked;
    ULONG screenCells = ULONG(size.ws_row) * size.ws_col;
    ULONG first = ULONG(usRow) * size.ws_col + usColumn;
    ULONG count = std::min(ulTimes, screenCells - first);
    if (count == 0)
        return NO_ERROR;

    std::string text =
        "\x1b"
        "7";  // keep the cursor and its colours
    AppendAttribute(text, pCell[1]);
    if (pCell[0] == ' ' && pCell[1] == kDefaultAttribute && count == screenCells)
        text += "\x1b[2J";  // the whole screen blank: the terminal's own erase
    else
        AppendCells(text, Printable(pCell[0]), first, count, size.ws_col);
    text +=
        "\x1b"
        "8";
    return WriteAllOrGiveUp(handle, text) ? NO_ERROR : ERROR_VIO_INVALID_HANDLE;
}

APIRET VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio) {
    int handle;
    winsize size;
    if (APIRET checked = CheckPosition(usRow, usColumn, hvio, &handle, &size))
        return checked;
    std::string text;
    AppendMove(text, usRow, usColumn);
    return WriteAllOrGiveUp(handle, text) ? NO_ERROR : ERROR_VIO_INVALID_HANDLE;
}

// The keyboard: keys from the controlling terminal, whatever standard input is.
#include "console.h"
#include "base/host_calls.h"
#include "keydecode.h"
#include "os2api.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

// How often a wait in the background looks whether the program came to the
// foreground (only there can it read).
constexpr int kBackgroundRetryMs = 100;

KeyDecoder decoder;

std::int64_t MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum class Arrival { Key, Nothing, Background, Gone };

// Whether a whole key waits. Only when none has been decoded yet, and input
// may have arrived, is the terminal read: one non-blocking read, which in the
// background fails at once (SIGTTIN is ignored) and takes nothing.
Arrival LookForKey(int handle, DecodedKey* key) {
    if (PeekKey(decoder, key))
        return Arrival::Key;
    if (!SequenceUnfinished(decoder) && !InputMayWait())
        return Arrival::Nothing;
    unsigned char bytes[sizeof decoder.queue];
    std::size_t room = DecoderRoom(decoder);
    ssize_t count = host::calls.read(handle, bytes, room);
    if (count < 0 && errno != EAGAIN)
        NoteInputLeft();  // this read took nothing of what was signalled
    if (count > 0) {
        if (std::size_t(count) == room)
            NoteInputLeft();
        AdoptConsole();
        ReceiveBytes(decoder, bytes, std::size_t(count), MonotonicMs());
        return PeekKey(decoder, key) ? Arrival::Key : Arrival::Nothing;
    }
    if (count < 0 && errno == EIO)
        return Arrival::Background;
    if (count == 0 || (errno != EAGAIN && errno != EINTR))
        return Arrival::Gone;
    AdoptConsole();
    if (SequenceUnfinished(decoder)) {
        SettleSequence(decoder, MonotonicMs());
        if (PeekKey(decoder, key))
            return Arrival::Key;
    }
    return Arrival::Nothing;
}

// Waits until the terminal may have more to give; false when it never will.
// A read that failed in the background may have been just before the
// program came to the front: in front, it is tried once more.
bool AwaitInput(int handle, Arrival arrival, bool* failedInFront) {
    if (arrival == Arrival::Gone)
        return false;
    if (arrival == Arrival::Background) {
        pid_t owner = host::calls.tcgetpgrp(handle);
        if (owner < 0)
            return false;  // hung up
        if (owner == getpgrp())
            return !std::exchange(*failedInFront, true);
        host::calls.poll(nullptr, 0, kBackgroundRetryMs);
        return true;
    }
    *failedInFront = false;
    pollfd input{handle, POLLIN, 0};
    // Without an unfinished sequence to settle, this waits for the next byte.
    host::calls.poll(&input, 1, int(MsUntilSettled(decoder, MonotonicMs())));
    return true;
}

void Describe(const DecodedKey& key, KBDKEYINFO* info) {
    info->chChar = key.chChar;
    info->chScan = key.chScan;
    info->fbStatus = KBDTRF_FINAL_CHAR_IN;
    info->time = ULONG(MonotonicMs());
}

}  // namespace

APIRET KbdPeek(KBDKEYINFO* pkbci, HKBD hkbd) {
    if (pkbci == nullptr)
        return ERROR_INVALID_PARAMETER;
    *pkbci = {};
    int handle = ConsoleHandle();
    if (hkbd != 0 || handle < 0)
        return ERROR_KBD_INVALID_HANDLE;
    DecodedKey key;
    if (LookForKey(handle, &key) == Arrival::Key)
        Describe(key, pkbci);
    return NO_ERROR;
}

APIRET KbdCharIn(KBDKEYINFO* pkbci, USHORT fWait, HKBD hkbd) {
    if (pkbci == nullptr || (fWait != IO_WAIT && fWait != IO_NOWAIT))
        return ERROR_INVALID_PARAMETER;
    *pkbci = {};
    int handle = ConsoleHandle();
    if (hkbd != 0 || handle < 0)
        return ERROR_KBD_INVALID_HANDLE;
    bool failedInFront = false;
    for (;;) {
        DecodedKey key;
        Arrival arrival = LookForKey(handle, &key);
        if (arrival == Arrival::Key) {
            TakeKey(decoder);
            Describe(key, pkbci);
            return NO_ERROR;
        }
        if (fWait == IO_NOWAIT)
            return NO_ERROR;
        if (!AwaitInput(handle, arrival, &failedInFront))
            return ERROR_KBD_INVALID_HANDLE;
    }
}

APIRET KbdGetStatus(KBDINFO* pkbdinfo, HKBD hkbd) {
    if (pkbdinfo == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (hkbd != 0 || ConsoleHandle() < 0)
        return ERROR_KBD_INVALID_HANDLE;
    KeyboardMode mode = CurrentKeyboardMode();
    *pkbdinfo = {};
    pkbdinfo->cb = sizeof *pkbdinfo;
    pkbdinfo->fsMask = (mode.echo ? KEYBOARD_ECHO_ON : KEYBOARD_ECHO_OFF) |
                       (mode.binary ? KEYBOARD_BINARY_MODE : KEYBOARD_ASCII_MODE);
    pkbdinfo->chTurnAround = '\r';
    return NO_ERROR;
}

// Of the mask's bits only the echo and input modes are ours to set; the
// others (shift state, turnaround, interim characters) change nothing here.
APIRET KbdSetStatus(const KBDINFO* pkbdinfo, HKBD hkbd) {
    if (pkbdinfo == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (hkbd != 0 || ConsoleHandle() < 0)
        return ERROR_KBD_INVALID_HANDLE;
    USHORT mask = pkbdinfo->fsMask;
    if (((mask & KEYBOARD_ECHO_ON) && (mask & KEYBOARD_ECHO_OFF)) ||
        ((mask & KEYBOARD_BINARY_MODE) && (mask & KEYBOARD_ASCII_MODE)))
        return ERROR_INVALID_PARAMETER;
    KeyboardMode mode = CurrentKeyboardMode();
    if (mask & (KEYBOARD_ECHO_ON | KEYBOARD_ECHO_OFF))
        mode.echo = (mask & KEYBOARD_ECHO_ON) != 0;
    if (mask & (KEYBOARD_BINARY_MODE | KEYBOARD_ASCII_MODE))
        mode.binary = (mask & KEYBOARD_BINARY_MODE) != 0;
    return SetKeyboardMode(mode) ? NO_ERROR : ERROR_KBD_INVALID_HANDLE;
}

/*
 * Decodes a terminal's byte stream with a state machine whose whole state lies in the caller's
 * KeyDecoder. ReceiveBytes only queues bytes; PeekKey feeds them to Step, which hands each to the
 * function for the current stage, until Emit makes one key ready. Decoding then pauses until
 * TakeKey clears that key, so one decoded key is held at a time and the rest waits as raw bytes.
 * When the queue runs dry inside a sequence, MsUntilSettled tells the caller how long to wait, and
 * SettleSequence then ends it.
 */
#include "keydecode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kGreyKey = 0xE0;   // chChar of the grey cursor and editing keys
constexpr unsigned char kFunctionKey = 0;  // chChar of function keys and Alt combinations
constexpr unsigned kParameterCap = 1000;   // beyond any key number; stops overflow

// The PC keyboard's scan code of the key that types each ASCII character
// (US layout), 0 for none.
constexpr std::array<unsigned char, 128> MakeScanTable() {
    std::array<unsigned char, 128> scan{};
    const char* const plain[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    const char* const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    // Scan codes run on along each row, so a character's code is its row's first plus its
    // position: the backquote, twelfth in the third row, gets 30 + 11 = 41. Both strings of a row
    // must keep the same key order and length, as the loop tests for the end of the plain one
    // alone.
    const unsigned char rowStart[] = {2, 16, 30, 43};
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; plain[row][i] != '\0'; ++i) {
            scan[static_cast<unsigned char>(plain[row][i])] = rowStart[row] + i;
            scan[static_cast<unsigned char>(shifted[row][i])] = rowStart[row] + i;
        }
    }
    // Ctrl+letter types the codes 1 to 26 and takes the letter's scan code, so Ctrl+A (1) gets 30.
    // This has to come before the single entries below, which give 8, 9, 10 and 13 to Backspace,
    // Tab and Enter instead of H, I, J and M.
    for (int control = 1; control <= 26; ++control)
        scan[control] = scan['a' + control - 1];
    scan[' '] = 57;
    scan[0] = 3;  // Ctrl+@ is Ctrl+2
    scan[8] = 14;
    scan[127] = 14;
    scan['\t'] = 15;
    scan['\n'] = 28;
    scan['\r'] = 28;
    scan[kEsc] = 1;
    scan[28] = 43;
    scan[29] = 27;
    scan[30] = 7;
    scan[31] = 12;
    return scan;
}
constexpr std::array<unsigned char, 128> kScanOfAscii = MakeScanTable();

DecodedKey PlainKey(unsigned char byte) {
    if (byte == 0)
        return {kFunctionKey, kScanOfAscii[0]};  // NUL would read as an extended-key marker
    if (byte == 127)
        return {8, kScanOfAscii[127]};  // terminals send DEL for Backspace
    return {byte, kScanOfAscii[byte]};
}

// ESC followed by a character: Alt and that key. Alt with the digit row has
// codes of its own (Alt+1 is 120 ... Alt+= is 131), Alt+Tab is 165.
bool AltKey(unsigned char byte, DecodedKey* key) {
    bool typable = (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == 127 || byte == 8;
    unsigned char scan = kScanOfAscii[byte & 0x7F];
    if (byte == '\t')
        scan = 165;
    else if (!typable || scan == 0)
        return false;
    else if (scan >= 2 && scan <= 13)
        scan += 118;
    *key = {kFunctionKey, scan};
    return true;
}

// ESC [ n ~ (xterm, VT220 and the Linux console; 7 and 8 from rxvt).
bool TildeKey(unsigned number, DecodedKey* key) {
    struct Entry {
        unsigned number;
        DecodedKey key;
    };
    static constexpr Entry kKeys[] = {
        {1, {kGreyKey, 71}},      {2, {kGreyKey, 82}},      {3, {kGreyKey, 83}},       {4, {kGreyKey, 79}},
        {5, {kGreyKey, 73}},      {6, {kGreyKey, 81}},      {7, {kGreyKey, 71}},       {8, {kGreyKey, 79}},
        {11, {kFunctionKey, 59}}, {12, {kFunctionKey, 60}}, {13, {kFunctionKey, 61}},  {14, {kFunctionKey, 62}},
        {15, {kFunctionKey, 63}}, {17, {kFunctionKey, 64}}, {18, {kFunctionKey, 65}},  {19, {kFunctionKey, 66}},
        {20, {kFunctionKey, 67}}, {21, {kFunctionKey, 68}}, {23, {kFunctionKey, 133}}, {24, {kFunctionKey, 134}},
    };
    for (const Entry& entry : kKeys) {
        if (entry.number == number) {
            *key = entry.key;
            return true;
        }
    }
    return false;
}

// The final byte of ESC [ ... or ESC O ...; modifier parameters are ignored.
bool SequenceKey(unsigned char final, unsigned firstParameter, DecodedKey* key) {
    switch (final) {
        case 'A': *key = {kGreyKey, 72}; return true;
        case 'B': *key = {kGreyKey, 80}; return true;
        case 'C': *key = {kGreyKey, 77}; return true;
        case 'D': *key = {kGreyKey, 75}; return true;
        case 'H': *key = {kGreyKey, 71}; return true;
        case 'F': *key = {kGreyKey, 79}; return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S': *key = {kFunctionKey, static_cast<unsigned char>(59 + final - 'P')}; return true;
        case 'Z': *key = {kFunctionKey, 15}; return true;  // Shift+Tab
        case '~': return TildeKey(firstParameter, key);
        default: return false;
    }
}

// Overwrites any key not yet taken, so it may run only while keyReady is false; PeekKey and
// SettleSequence both see to that.
void Emit(KeyDecoder& decoder, DecodedKey key) {
    decoder.key = key;
    decoder.keyReady = true;
    decoder.stage = DecodeStage::Ground;
}

void Drop(KeyDecoder& decoder) {
    decoder.stage = DecodeStage::Ground;
}

void BeginSequence(KeyDecoder& decoder, DecodeStage stage) {
    decoder.stage = stage;
    // Emit and Drop leave these fields as they were, so without this a sequence would start with
    // the last one's parameter.
    decoder.sequenceBytes = 0;
    decoder.firstParameter = 0;
    decoder.firstParameterEnded = false;
    decoder.foreignSequence = false;
}

// Each Step* takes one byte; false when the byte ends what came before
// without belonging to it, so it must be fed again from the ground stage.

bool StepGround(KeyDecoder& decoder, unsigned char byte) {
    if (byte == kEsc) {
        decoder.stage = DecodeStage::Escape;
    } else if (byte < 0x80) {
        Emit(decoder, PlainKey(byte));
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        // The lead byte tells how many bytes follow: 0xE2 leaves 2 missing. Bytes from 0x80 to
        // 0xC1 and from 0xF5 up start no valid character, and each becomes a key by itself below.
        decoder.stage = DecodeStage::Utf8;
        decoder.utf8Missing = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    } else {
        Emit(decoder, {kNonAsciiCharacter, 0});
    }
    return true;
}

bool StepEscape(KeyDecoder& decoder, unsigned char byte) {
    if (byte == '[') {
        BeginSequence(decoder, DecodeStage::CsiStart);
        return true;
    }
    if (byte == 'O') {
        BeginSequence(decoder, DecodeStage::Ss3);
        return true;
    }
    // Neither makes an Alt key, so the first ESC is the Esc key and this byte is decoded afresh:
    // ESC ESC [ A gives Esc and then the up arrow.
    if (byte == kEsc || byte >= 0x80) {
        Emit(decoder, PlainKey(kEsc));
        return false;
    }
    DecodedKey key;
    if (AltKey(byte, &key))
        Emit(decoder, key);
    else
        Drop(decoder);
    return true;
}

bool StepSequence(KeyDecoder& decoder, unsigned char byte) {
    if (byte < 0x20 || byte > 0x7E) {
        Drop(decoder);  // a control or non-ASCII byte cuts the sequence off
        return false;
    }
    ++decoder.sequenceBytes;
    if (byte >= '0' && byte <= '9') {
        // For ESC [ 2 4 ~ the value goes to 2, then to 2 * 10 + 4 = 24. In ESC [ 1 ; 5 A the 5 is
        // passed over and the key is still the up arrow.
        if (!decoder.firstParameterEnded)
            decoder.firstParameter = std::min(decoder.firstParameter * 10 + (byte - '0'), kParameterCap);
    } else if (byte == ';') {
        decoder.firstParameterEnded = true;
    } else if (byte < 0x40) {
        decoder.foreignSequence = true;  // private marker or intermediate byte
    } else {
        DecodedKey key;
        if (!decoder.foreignSequence && SequenceKey(byte, decoder.firstParameter, &key))
            Emit(decoder, key);
        else
            Drop(decoder);
    }
    return true;
}

bool StepCsiStart(KeyDecoder& decoder, unsigned char byte) {
    if (byte == '[') {
        decoder.stage = DecodeStage::LinuxFunction;
        return true;
    }
    // This byte may already be the final one, as in ESC [ A, so it goes through StepSequence at
    // once. Leaving CsiStart also keeps SettleSequence from taking a longer, cut-off sequence for
    // Alt+[.
    decoder.stage = DecodeStage::Csi;
    return StepSequence(decoder, byte);
}

bool StepLinuxFunction(KeyDecoder& decoder, unsigned char byte) {
    if (byte < 0x40 || byte > 0x7E) {
        Drop(decoder);
        return false;
    }
    if (byte >= 'A' && byte <= 'E')
        Emit(decoder, {kFunctionKey, static_cast<unsigned char>(59 + byte - 'A')});
    else
        Drop(decoder);
    return true;
}

bool StepUtf8(KeyDecoder& decoder, unsigned char byte) {
    if (byte < 0x80 || byte > 0xBF) {
        Emit(decoder, {kNonAsciiCharacter, 0});  // cut off: still one character
        return false;
    }
    if (--decoder.utf8Missing == 0)
        Emit(decoder, {kNonAsciiCharacter, 0});
    return true;
}

bool Step(KeyDecoder& decoder, unsigned char byte) {
    bool taken = false;
    switch (decoder.stage) {
        case DecodeStage::Ground: taken = StepGround(decoder, byte); break;
        case DecodeStage::Escape: taken = StepEscape(decoder, byte); break;
        case DecodeStage::CsiStart: taken = StepCsiStart(decoder, byte); break;
        case DecodeStage::Csi:
        case DecodeStage::Ss3: taken = StepSequence(decoder, byte); break;
        case DecodeStage::LinuxFunction: taken = StepLinuxFunction(decoder, byte); break;
        case DecodeStage::Utf8: taken = StepUtf8(decoder, byte); break;
    }
    // Each byte that leaves a sequence open restarts the wait. The time is that of the latest
    // ReceiveBytes, which all bytes decoded since then share.
    if (decoder.stage != DecodeStage::Ground)
        decoder.stageSinceMs = decoder.receivedMs;
    return taken;
}

}  // namespace

std::size_t DecoderRoom(const KeyDecoder& decoder) {
    return sizeof decoder.queue - (decoder.queueEnd - decoder.queueStart);
}

std::size_t ReceiveBytes(KeyDecoder& decoder, const unsigned char* bytes, std::size_t count, std::int64_t nowMs) {
    // Waiting bytes move to the front so that all free space lies behind them: with queueStart 10
    // and queueEnd 60, 50 bytes move and 14 more fit. The two ranges may overlap, hence memmove.
    std::size_t waiting = decoder.queueEnd - decoder.queueStart;
    std::memmove(decoder.queue, decoder.queue + decoder.queueStart, waiting);
    decoder.queueStart = 0;
    decoder.queueEnd = waiting;
    std::size_t taken = std::min(count, sizeof decoder.queue - waiting);
    std::memcpy(decoder.queue + waiting, bytes, taken);
    decoder.queueEnd += taken;
    decoder.receivedMs = nowMs;
    return taken;
}

bool PeekKey(KeyDecoder& decoder, DecodedKey* key) {
    // When Step gives false the decoder is back in the ground stage, and StepGround takes any
    // byte, so a byte is stepped at most twice and the loop ends.
    while (!decoder.keyReady && decoder.queueStart < decoder.queueEnd) {
        if (Step(decoder, decoder.queue[decoder.queueStart]))
            ++decoder.queueStart;
    }
    if (!decoder.keyReady)
        return false;
    *key = decoder.key;
    return true;
}

void TakeKey(KeyDecoder& decoder) {
    decoder.keyReady = false;
}

bool SequenceUnfinished(const KeyDecoder& decoder) {
    return decoder.stage != DecodeStage::Ground && !decoder.keyReady && decoder.queueStart == decoder.queueEnd;
}

std::int64_t MsUntilSettled(const KeyDecoder& decoder, std::int64_t nowMs) {
    // AwaitInput passes this on to poll, where -1 means a wait without limit.
    if (!SequenceUnfinished(decoder))
        return -1;
    // With the last byte at 1000 ms, this gives 20 at 1030 and 0 from 1050 on.
    return std::max<std::int64_t>(0, decoder.stageSinceMs + kEscapeWaitMs - nowMs);
}

void SettleSequence(KeyDecoder& decoder, std::int64_t nowMs) {
    if (MsUntilSettled(decoder, nowMs) != 0)
        return;
    DecodedKey key;
    switch (decoder.stage) {
        case DecodeStage::Escape: Emit(decoder, PlainKey(kEsc)); break;
        case DecodeStage::CsiStart:
            // The result needs no check: [ is typable and has scan code 26, so `key` is filled in.
            AltKey('[', &key);
            Emit(decoder, key);
            break;
        case DecodeStage::Ss3:
            // The Ss3 stage also covers the bytes after ESC O, so the count tells a bare ESC O
            // from a cut-off ESC O 1, which gives no key.
            if (decoder.sequenceBytes == 0 && AltKey('O', &key))
                Emit(decoder, key);
            else
                Drop(decoder);
            break;
        case DecodeStage::Utf8: Emit(decoder, {kNonAsciiCharacter, 0}); break;
        default: Drop(decoder); break;
    }
}

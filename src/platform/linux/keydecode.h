// Turns the bytes a terminal sends into keys as the OS/2 keyboard reports
// them: a character code and the PC keyboard's scan code. Pure (no system
// calls), so any byte stream, split at any point between reads, can be fed.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedKey {
    unsigned char chChar;  // 0 or 0xE0 for an extended key
    unsigned char chScan;
};

// Every character beyond ASCII arrives as this one code: the terminal's code
// page is not known, and the code can never pass for an extended-key marker.
inline constexpr unsigned char kNonAsciiCharacter = 0xFF;

// An unfinished escape sequence that nothing follows for this long is taken
// as it stands: a lone ESC is the Esc key.
inline constexpr std::int64_t kEscapeWaitMs = 50;

enum class DecodeStage : unsigned char {
    Ground,
    Escape,         // ESC
    CsiStart,       // ESC [
    Csi,            // ESC [ and parameters
    LinuxFunction,  // ESC [ [ (the Linux console's F1..F5)
    Ss3,            // ESC O
    Utf8,           // inside a multi-byte character
};

struct KeyDecoder {
    unsigned char queue[64];  // received, not decoded yet
    std::size_t queueStart = 0;
    std::size_t queueEnd = 0;
    std::int64_t receivedMs = 0;

    DecodeStage stage = DecodeStage::Ground;
    std::int64_t stageSinceMs = 0;  // arrival of the sequence's latest byte
    unsigned sequenceBytes = 0;     // after ESC [ or ESC O
    unsigned firstParameter = 0;
    bool firstParameterEnded = false;
    bool foreignSequence = false;  // private or intermediate bytes: no key of ours
    unsigned utf8Missing = 0;

    bool keyReady = false;
    DecodedKey key{};
};

// How many bytes ReceiveBytes takes now.
std::size_t DecoderRoom(const KeyDecoder& decoder);

// Takes up to DecoderRoom bytes that arrived at `nowMs` (any monotonic
// milliseconds); returns how many it took.
std::size_t ReceiveBytes(KeyDecoder& decoder, const unsigned char* bytes, std::size_t count, std::int64_t nowMs);

// The first whole key received, without taking it; false when none is whole.
bool PeekKey(KeyDecoder& decoder, DecodedKey* key);
void TakeKey(KeyDecoder& decoder);

// True while the received bytes end inside an escape sequence or character.
bool SequenceUnfinished(const KeyDecoder& decoder);

// Milliseconds until an unfinished sequence counts as complete (0 when it
// already does); -1 when nothing is unfinished.
std::int64_t MsUntilSettled(const KeyDecoder& decoder, std::int64_t nowMs);

// Takes an unfinished sequence as it stands once nothing has followed it for
// kEscapeWaitMs: a lone ESC becomes Esc, ESC [ and ESC O become Alt+[ and
// Alt+O, a cut-off character the non-ASCII code; anything else is dropped.
void SettleSequence(KeyDecoder& decoder, std::int64_t nowMs);

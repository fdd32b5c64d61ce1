/*
 * Checks how terminal input bytes become pairs of a character and a scan code. A table of byte
 * strings and expected keys is decoded whole, cut in two at each position and one byte at a time,
 * and the keys must come out the same. The remaining tests drive the decoder directly to check the
 * escape wait, peeking and taking, and a full buffer. Time is a plain number handed to the
 * decoder, so the tests never sleep.
 */
#include "keydecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Stands outside the unnamed namespace so that argument-dependent lookup finds it when std::vector
// compares its elements; the same goes for PrintTo, which GoogleTest looks up that way.
bool operator==(const DecodedKey& a, const DecodedKey& b) {
    return a.chChar == b.chChar && a.chScan == b.chScan;
}

// The casts make both fields print as numbers, since characters such as 0 or 0xE0 would be
// unreadable in a failure message: Up prints as {224, 72}.
void PrintTo(const DecodedKey& key, std::ostream* out) {
    *out << "{" << unsigned(key.chChar) << ", " << unsigned(key.chScan) << "}";
}

namespace {

using Keys = std::vector<DecodedKey>;

// The character that marks a cursor or editing key, whose scan code then tells which one it is: Up
// is {0xE0, 72}. Function keys and Alt combinations carry 0 instead.
constexpr unsigned char kGrey = 0xE0;
constexpr std::int64_t kLater = 10;      // well within the escape wait
constexpr std::int64_t kSettled = 1000;  // long after it

// Peeking does not remove a key, so each one must be taken or this loop would see the same key
// forever.
void Drain(KeyDecoder& decoder, Keys& keys) {
    DecodedKey key;
    while (PeekKey(decoder, &key)) {
        keys.push_back(key);
        TakeKey(decoder);
    }
}

// The decoder may accept fewer bytes than it is offered. Draining after each call makes room
// again, so the next call can go on from `done`.
void Feed(KeyDecoder& decoder, const std::string& bytes, std::int64_t nowMs, Keys& keys) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        done += ReceiveBytes(decoder, reinterpret_cast<const unsigned char*>(bytes.data()) + done, bytes.size() - done,
                             nowMs);
        Drain(decoder, keys);
    }
}

// Decodes the chunks as reads that follow one another promptly, then lets
// whatever is left unfinished settle.
Keys Decode(const std::vector<std::string>& chunks) {
    // A fresh decoder for each call, so nothing left over from one case can reach the next.
    KeyDecoder decoder;
    Keys keys;
    std::int64_t now = 0;
    for (const std::string& chunk : chunks) {
        Feed(decoder, chunk, now, keys);
        now += kLater;
    }
    // Without this, input that could still grow would give no key. A lone ESC fed at 0 is settled
    // at 10 + 1000 = 1010 ms and only then becomes {27, 1}.
    SettleSequence(decoder, now + kSettled);
    Drain(decoder, keys);
    return keys;
}

// The bytes are a std::string because a case may contain a NUL, which would end a C string early.
// `what` labels the case in failure messages.
struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
};

// Built once and shared by the tests that walk it. Some Alt cases are written as two adjacent
// literals because \x takes in every hex digit after it: "\x1bd" would be read as the single
// escape 0x1BD. Characters beyond ASCII are expected as {0xFF, 0}, one for each character and not
// for each byte. Dropped sequences are mostly followed by a letter, which shows that decoding
// resumes at the right byte.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"letter", "a", {{'a', 30}}},
        {"capital", "Q", {{'Q', 16}}},
        {"space", " ", {{' ', 57}}},
        {"Enter", "\r", {{13, 28}}},
        {"Backspace as DEL", "\x7f", {{8, 14}}},
        {"Backspace as Ctrl+H", "\b", {{8, 14}}},
        {"Ctrl+C in binary mode", "\x03", {{3, 46}}},
        {"NUL is Ctrl+2, never a bare marker", std::string(1, '\0'), {{0, 3}}},
        {"lone Esc", "\x1b", {{27, 1}}},
        {"Esc twice", "\x1b\x1b", {{27, 1}, {27, 1}}},
        {"Up", "\x1b[A", {{kGrey, 72}}},
        {"Down", "\x1b[B", {{kGrey, 80}}},
        {"Right", "\x1b[C", {{kGrey, 77}}},
        {"Left", "\x1b[D", {{kGrey, 75}}},
        {"Up, application mode", "\x1bOA", {{kGrey, 72}}},
        {"Left, application mode", "\x1bOD", {{kGrey, 75}}},
        {"Home", "\x1b[H", {{kGrey, 71}}},
        {"End", "\x1b[F", {{kGrey, 79}}},
        {"Home, application mode", "\x1bOH", {{kGrey, 71}}},
        {"End, application mode", "\x1bOF", {{kGrey, 79}}},
        {"Home, VT220", "\x1b[1~", {{kGrey, 71}}},
        {"End, VT220", "\x1b[4~", {{kGrey, 79}}},
        {"Home, rxvt", "\x1b[7~", {{kGrey, 71}}},
        {"End, rxvt", "\x1b[8~", {{kGrey, 79}}},
        {"Insert", "\x1b[2~", {{kGrey, 82}}},
        {"Delete", "\x1b[3~", {{kGrey, 83}}},
        {"Page Up", "\x1b[5~", {{kGrey, 73}}},
        {"Page Down", "\x1b[6~", {{kGrey, 81}}},
        {"F1", "\x1bOP", {{0, 59}}},
        {"F2", "\x1bOQ", {{0, 60}}},
        {"F3", "\x1bOR", {{0, 61}}},
        {"F4", "\x1bOS", {{0, 62}}},
        {"F1, VT220", "\x1b[11~", {{0, 59}}},
        {"F4, VT220", "\x1b[14~", {{0, 62}}},
        {"F5", "\x1b[15~", {{0, 63}}},
        {"F6", "\x1b[17~", {{0, 64}}},
        {"F10", "\x1b[21~", {{0, 68}}},
        {"F11", "\x1b[23~", {{0, 133}}},
        {"F12", "\x1b[24~", {{0, 134}}},
        {"F1, Linux console", "\x1b[[A", {{0, 59}}},
        {"F5, Linux console", "\x1b[[E", {{0, 63}}},
        {"Ctrl+Up: modifier ignored", "\x1b[1;5A", {{kGrey, 72}}},
        {"Shift+Page Down: modifier ignored", "\x1b[6;2~", {{kGrey, 81}}},
        {"Shift+F1: modifier ignored", "\x1b[1;2P", {{0, 59}}},
        {"Ctrl+F5: modifier ignored", "\x1b[15;5~", {{0, 63}}},
        {"Shift+Tab", "\x1b[Z", {{0, 15}}},
        {"Alt+D",
         "\x1b"
         "d",
         {{0, 32}}},
        {"Alt+Shift+D",
         "\x1b"
         "D",
         {{0, 32}}},
        {"Alt+Q", "\x1bq", {{0, 16}}},
        {"Alt+R", "\x1br", {{0, 19}}},
        {"Alt+1",
         "\x1b"
         "1",
         {{0, 120}}},
        {"Alt+=", "\x1b=", {{0, 131}}},
        {"Alt+Enter", "\x1b\r", {{0, 28}}},
        {"Alt+[ alone", "\x1b[", {{0, 26}}},
        {"Alt+O alone", "\x1bO", {{0, 24}}},
        {"two-byte character", "\xc3\xa9", {{0xFF, 0}}},
        {"three-byte character", "\xe2\x82\xac", {{0xFF, 0}}},
        {"four-byte character", "\xf0\x9f\x98\x80", {{0xFF, 0}}},
        {"Latin-1 byte that looks like the grey-key marker", "\xe0", {{0xFF, 0}}},
        {"stray continuation byte", "\x80", {{0xFF, 0}}},
        {"cut-off character, then a letter", "\xc3z", {{0xFF, 0}, {'z', 44}}},
        {"Alt with a character beyond ASCII", "\x1b\xc3\xa9", {{27, 1}, {0xFF, 0}}},
        {"keys back to back", "a\x1b[Bb\x1b[6~\r", {{'a', 30}, {kGrey, 80}, {'b', 48}, {kGrey, 81}, {13, 28}}},
        {"unknown key number dropped", "\x1b[99~x", {{'x', 45}}},
        {"unknown final byte dropped", "\x1b[1;5Xx", {{'x', 45}}},
        {"terminal report dropped", "\x1b[?1;2cx", {{'x', 45}}},
        {"mouse report dropped", "\x1b[<0;12;7Mx", {{'x', 45}}},
        {"unknown SS3 dropped", "\x1bOxy", {{'y', 21}}},
        {"Alt with a control character dropped", "\x1b\x01y", {{'y', 21}}},
        {"unfinished sequence dropped", "\x1b[1;5", {}},
        {"control byte cuts a sequence off", "\x1b[2\r", {{13, 28}}},
        {"Esc cuts a sequence off", "\x1b[2\x1b[A", {{kGrey, 72}}},
        {"endless parameters dropped whole", "\x1b[" + std::string(300, '1') + "~q", {{'q', 16}}},
    };
    return cases;
}

TEST(KeyDecoder, DecodesEachKeyWhole) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode({c.bytes}), c.keys);
    }
}

TEST(KeyDecoder, GivesTheSameKeysWhereverTheReadsSplit) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        // Starts at 1 and stops short of the end so that neither part is empty. "\x1b[A" is cut
        // after ESC and after the bracket; a case of one byte is not cut at all.
        for (std::size_t split = 1; split < c.bytes.size(); ++split) {
            SCOPED_TRACE(split);
            EXPECT_EQ(Decode({c.bytes.substr(0, split), c.bytes.substr(split)}), c.keys);
        }
        // Puts a pause of kLater between each byte and the next, so the decoder has to carry a
        // sequence across many reads.
        std::vector<std::string> bytes;
        for (char byte : c.bytes)
            bytes.push_back(std::string(1, byte));
        EXPECT_EQ(Decode(bytes), c.keys);
    }
}

TEST(KeyDecoder, NeverGivesAnExtendedMarkerWithoutAKnownKey) {
    // Every single byte value, alone and after ESC: a 0 or 0xE0 character
    // always comes with a scan code.
    for (int byte = 0; byte < 256; ++byte) {
        for (const std::string& prefix : {std::string(), std::string("\x1b")}) {
            // Adding the byte as a char keeps a NUL in the string, so byte 0 is really fed, both
            // alone and after ESC.
            for (const DecodedKey& key : Decode({prefix + char(byte)})) {
                if (key.chChar == 0 || key.chChar == kGrey) {
                    EXPECT_NE(key.chScan, 0) << "byte " << byte;
                }
            }
        }
    }
}

TEST(KeyDecoder, LoneEscWaitsForWhatMayFollow) {
    KeyDecoder decoder;
    Keys keys;
    Feed(decoder, "\x1b", 0, keys);
    EXPECT_TRUE(SequenceUnfinished(decoder));
    // The ESC came at 0, so at 20 ms the time left is the whole wait less 20.
    EXPECT_EQ(MsUntilSettled(decoder, 20), kEscapeWaitMs - 20);

    // One millisecond short of the wait must release nothing; the settle at exactly kEscapeWaitMs
    // below must, so the limit itself counts as elapsed.
    SettleSequence(decoder, kEscapeWaitMs - 1);
    Drain(decoder, keys);
    EXPECT_TRUE(keys.empty());

    SettleSequence(decoder, kEscapeWaitMs);
    Drain(decoder, keys);
    EXPECT_EQ(keys, (Keys{{27, 1}}));
    EXPECT_FALSE(SequenceUnfinished(decoder));
    // With nothing unfinished there is no time to wait for, which is reported as -1 and not as 0.
    EXPECT_EQ(MsUntilSettled(decoder, 1000), -1);
}

TEST(KeyDecoder, WaitCountsFromTheLatestByte) {
    KeyDecoder decoder;
    Keys keys;
    Feed(decoder, "\x1b", 0, keys);
    Feed(decoder, "[", 40, keys);
    // Must leave the sequence open. Giving up here would turn ESC and the bracket into Alt+[, {0,
    // 26}, and the bytes that follow would no longer complete Page Down.
    SettleSequence(decoder, 60);  // 60 ms after ESC, 20 after [
    Feed(decoder, "6~", 70, keys);
    EXPECT_EQ(keys, (Keys{{kGrey, 81}}));
}

TEST(KeyDecoder, PeekLeavesTheKeyUntilTaken) {
    KeyDecoder decoder;
    const unsigned char bytes[] = {'r', 'q'};
    ASSERT_EQ(ReceiveBytes(decoder, bytes, sizeof bytes, 0), sizeof bytes);
    DecodedKey key;
    ASSERT_TRUE(PeekKey(decoder, &key));
    // The second peek must see the same key: 'r' is still there until TakeKey, and only then does
    // 'q' come up.
    ASSERT_TRUE(PeekKey(decoder, &key));
    EXPECT_EQ(key, (DecodedKey{'r', 19}));
    TakeKey(decoder);
    ASSERT_TRUE(PeekKey(decoder, &key));
    EXPECT_EQ(key, (DecodedKey{'q', 16}));
    TakeKey(decoder);
    EXPECT_FALSE(PeekKey(decoder, &key));
}

TEST(KeyDecoder, TakesOnlyWhatItHasRoomForAndLosesNothing) {
    KeyDecoder decoder;
    const std::string many(1000, 'a');
    std::size_t room = DecoderRoom(decoder);
    ASSERT_GT(room, 0u);
    // The input has to exceed the room for a partial accept to be tested, and this also keeps
    // substr(room) below within the string.
    ASSERT_LT(room, many.size());
    // Calls ReceiveBytes directly, because Feed would drain the keys and the decoder would never
    // be seen full.
    EXPECT_EQ(ReceiveBytes(decoder, reinterpret_cast<const unsigned char*>(many.data()), many.size(), 0), room);
    EXPECT_EQ(DecoderRoom(decoder), 0u);

    Keys keys;
    Drain(decoder, keys);
    Feed(decoder, many.substr(room), 0, keys);
    // The accepted bytes and the refused rest must add up to exactly 1000 keys, none lost or
    // doubled at the seam.
    EXPECT_EQ(keys, Keys(many.size(), DecodedKey{'a', 30}));
}

}  // namespace

// Terminal bytes into keys. The input's first byte says how many schedule
// bytes follow; each pair of them is one read: how many bytes it brings and
// the milliseconds before it. The rest is the byte stream. The stream is
// decoded three ways, as the keyboard reader drives the decoder: as fast as
// the queue takes it, on the schedule, and on the schedule with every pause
// cut below the escape wait. The first and the last must give the same keys:
// where a read ends never changes them, only a pause as long as the escape
// wait does.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "keydecode.h"
#include "require.h"

namespace {

constexpr std::size_t kQueueSize = sizeof KeyDecoder{}.queue;
constexpr std::int64_t kPausesAsWritten = 256;

struct Read {
    std::size_t bytes;
    std::int64_t pauseMs;
};

class Schedule {
public:
    Schedule() = default;
    // Pauses are taken modulo `pauseCap` milliseconds.
    Schedule(std::span<const std::uint8_t> pairs, std::int64_t pauseCap) : pairs_(pairs), pauseCap_(pauseCap) {}

    // Once the schedule runs out, whole queues with no pause between them.
    Read Next() {
        if (at_ + 2 > pairs_.size())
            return {kQueueSize, 0};
        Read read{1 + pairs_[at_] % kQueueSize, pairs_[at_ + 1] % pauseCap_};
        at_ += 2;
        return read;
    }

private:
    std::span<const std::uint8_t> pairs_;
    std::int64_t pauseCap_ = 1;
    std::size_t at_ = 0;
};

bool IsGreyScan(unsigned char scan) {
    static constexpr unsigned char kGrey[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    return std::find(std::begin(kGrey), std::end(kGrey), scan) != std::end(kGrey);
}

// An extended key's second code is its scan code, so it can never be 0; a
// character is never an extended-key marker, and beyond ASCII it is the one
// non-ASCII code.
void CheckKey(const DecodedKey& key) {
    if (key.chChar == 0)
        Require(key.chScan != 0, "a function key or Alt combination has a scan code");
    else if (key.chChar == 0xE0)
        Require(IsGreyScan(key.chScan), "a grey key has the scan code of a cursor or editing key");
    else if (key.chChar >= 0x80)
        Require(key.chChar == kNonAsciiCharacter && key.chScan == 0, "a non-ASCII character is the non-ASCII code");
}

void TakeWholeKeys(KeyDecoder& decoder, std::vector<DecodedKey>* keys) {
    DecodedKey key;
    while (PeekKey(decoder, &key)) {
        CheckKey(key);
        keys->push_back(key);
        TakeKey(decoder);
    }
    Require(DecoderRoom(decoder) == kQueueSize, "once no key is whole, every received byte is decoded");
}

// What the reader does when a read finds nothing: settles a sequence that
// nothing has followed for the escape wait.
void SettleIfDue(KeyDecoder& decoder, std::int64_t nowMs, std::vector<DecodedKey>* keys) {
    std::int64_t wait = MsUntilSettled(decoder, nowMs);
    Require(wait >= -1 && wait <= kEscapeWaitMs, "the wait lies within the escape wait");
    Require((wait == -1) == !SequenceUnfinished(decoder), "only an unfinished sequence waits");
    if (wait != 0)
        return;
    SettleSequence(decoder, nowMs);
    TakeWholeKeys(decoder, keys);
}

std::vector<DecodedKey> Decode(std::span<const std::uint8_t> stream, Schedule schedule) {
    KeyDecoder decoder;
    std::vector<DecodedKey> keys;
    std::int64_t nowMs = 0;
    for (std::size_t at = 0; at < stream.size();) {
        Read read = schedule.Next();
        nowMs += read.pauseMs;
        SettleIfDue(decoder, nowMs, &keys);
        std::size_t count = std::min(read.bytes, stream.size() - at);
        Require(ReceiveBytes(decoder, stream.data() + at, count, nowMs) == count, "an empty queue takes a whole read");
        at += count;
        TakeWholeKeys(decoder, &keys);
    }
    SettleIfDue(decoder, nowMs + kEscapeWaitMs, &keys);
    Require(!SequenceUnfinished(decoder) && decoder.stage == DecodeStage::Ground,
            "once input stops, every sequence is settled");
    Require(keys.size() <= stream.size(), "no more keys than bytes");
    return keys;
}

bool SameKeys(const std::vector<DecodedKey>& a, const std::vector<DecodedKey>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DecodedKey& x, const DecodedKey& y) {
        return x.chChar == y.chChar && x.chScan == y.chScan;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    if (input.empty())
        return 0;
    std::size_t scheduleBytes = std::min<std::size_t>(input[0], input.size() - 1);
    std::span<const std::uint8_t> pairs = input.subspan(1, scheduleBytes);
    std::span<const std::uint8_t> stream = input.subspan(1 + scheduleBytes);

    std::vector<DecodedKey> atOnce = Decode(stream, Schedule());
    Decode(stream, Schedule(pairs, kPausesAsWritten));
    Require(SameKeys(Decode(stream, Schedule(pairs, kEscapeWaitMs)), atOnce),
            "reads that follow within the escape wait give the keys of one read");
    return 0;
}

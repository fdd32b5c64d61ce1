/*
 * Turns a bit stream of run lengths into rows of two palette colours. Two tables, built at the
 * first call and indexed by the next 13 bits, give a code's length and run in one lookup. Each row
 * first skips any ends of line, then takes white and black runs in turn until it is full. One
 * stream position carries on from row to row, so rows are read in order and a bad one ends the
 * decode.
 */
#include "huffman1d.h"

#include <array>
#include <cstring>

#include "huffman1d_codes.h"

namespace {

constexpr int kPeekBits = 13;  // the longest code
constexpr int kEndOfLine = -1;
constexpr int kFirstMakeUp = 64;

struct Entry {
    std::uint8_t length = 0;  // 0: no code starts with these bits
    std::int16_t run = 0;     // kEndOfLine for the end of line
};
using CodeTable = std::array<Entry, 1 << kPeekBits>;

// A code shorter than 13 bits fills all the slots that start with it, so whatever follows it in a
// peek does not matter: 0111 fills the 512 slots from 7 << 9 = 3584 to 4095.
void Add(CodeTable& table, const char* bits, int run) {
    int length = static_cast<int>(std::strlen(bits));
    unsigned prefix = 0;
    for (int i = 0; i < length; ++i)
        prefix = prefix << 1 | unsigned(bits[i] - '0');
    unsigned first = prefix << (kPeekBits - length), count = 1u << (kPeekBits - length);
    Entry entry{static_cast<std::uint8_t>(length), static_cast<std::int16_t>(run)};
    for (unsigned i = 0; i < count; ++i)
        table[first + i] = entry;
}

CodeTable TableOf(std::span<const HuffmanCode> codes) {
    CodeTable table{};
    for (const HuffmanCode& code : codes)
        Add(table, code.bits, code.run);
    for (const HuffmanCode& code : kSharedMakeUpCodes)
        Add(table, code.bits, code.run);
    Add(table, kEndOfLineCode, kEndOfLine);
    return table;
}

class BitStream {
public:
    explicit BitStream(ByteSpan bytes) : bytes_(bytes), end_(bytes.size() * 8) {}
    bool Bit(std::size_t at) const { return at < end_ && (bytes_[at >> 3] >> (7 - (at & 7)) & 1); }
    // The next kPeekBits bits, 0 past the end.
    unsigned Peek() const {
        // Three bytes are enough, as at most 7 bits are already used and 7 + 13 = 20. At bit 5 the
        // shift is 24 - 13 - 5 = 6, which leaves bits 5 to 17.
        std::size_t byte = at_ >> 3;
        std::uint32_t window = 0;
        for (std::size_t i = 0; i < 3; ++i)
            window = window << 8 | (byte + i < bytes_.size() ? bytes_[byte + i] : 0);
        return (window >> (24 - kPeekBits - (at_ & 7))) & ((1u << kPeekBits) - 1);
    }
    // A code completed by the zeros Peek makes up past the end is caught here.
    bool Skip(std::size_t count) { return (at_ += count) <= end_; }
    std::size_t At() const { return at_; }
    std::size_t End() const { return end_; }

private:
    ByteSpan bytes_;
    std::size_t end_;
    std::size_t at_ = 0;
};

// Fill and ends of line before a row: eleven or more 0 bits, then a 1.
void SkipEndsOfLine(BitStream* stream) {
    while (true) {
        std::size_t zeros = 0;
        while (stream->At() + zeros < stream->End() && !stream->Bit(stream->At() + zeros))
            ++zeros;
        // Fewer zeros may begin a run code, so the position has not been moved yet. Zeros that
        // reach the end are left for ReadRun to refuse.
        if (zeros < 11 || stream->At() + zeros == stream->End())
            return;
        stream->Skip(zeros + 1);
    }
}

// Make-up codes and a terminating code; -1 for a bad code or one that runs
// past `room`.
int ReadRun(BitStream* stream, const CodeTable& table, int room) {
    int run = 0;
    while (true) {
        Entry entry = table[stream->Peek()];
        if (entry.length == 0 || entry.run == kEndOfLine || !stream->Skip(entry.length))
            return -1;
        run += entry.run;
        if (run > room)
            return -1;
        // A make-up code needs a terminating code after it, even one of 0: a run of 200 is 192 +
        // 8, and a run of 64 is 64 + 0.
        if (entry.run < kFirstMakeUp)
            return run;
    }
}

bool DecodeRow(BitStream* stream, const CodeTable* tables[2], const Palette& palette, int width, std::uint32_t* row) {
    SkipEndsOfLine(stream);
    // A run of 0 changes the colour without moving x, which is how a row starts with black.
    for (int x = 0, colour = 0; x < width; colour ^= 1) {
        int run = ReadRun(stream, *tables[colour], width - x);
        if (run < 0)
            return false;
        for (int i = 0; i < run; ++i)
            row[x + i] = palette[colour];
        x += run;
    }
    return true;
}

}  // namespace

bool DecodeHuffman1d(ByteSpan bits, const BmpLayout& layout, const Palette& palette, std::uint32_t* out) {
    static const CodeTable white = TableOf(kWhiteRunCodes), black = TableOf(kBlackRunCodes);
    const CodeTable* tables[2] = {&white, &black};
    BitStream stream(bits);
    for (int y = 0; y < layout.height; ++y)
        if (!DecodeRow(&stream, tables, palette, layout.width, out + std::size_t(layout.height - 1 - y) * layout.width))
            return false;
    return true;
}

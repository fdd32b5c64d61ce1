/*
 * Turns rows of bits into one continuous stream of run-length codes. Each row is cut into
 * alternating white and black runs, each run is split into lengths that have a code, and the
 * code's text of '0' and '1' characters is packed into bytes. Rows are not aligned to bytes, so
 * one bit writer carries its position through the whole bitmap.
 */
#include "huffman1d.h"

#include <cstring>

#include "huffman1d_codes.h"

namespace bmpwriter {
namespace {

constexpr int kLargestMakeUp = 2560;
constexpr int kEndsOfPage = 6;

class BitWriter {
public:
    // A new zero byte starts at every eighth bit, so only ones need setting and the last byte is
    // filled up with zeros.
    void Put(const char* bits) {
        for (const char* bit = bits; *bit; ++bit) {
            if (count_ % 8 == 0)
                out_.push_back(0);
            if (*bit == '1')
                out_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    Bytes Take() { return std::move(out_); }

private:
    Bytes out_;
    std::size_t count_ = 0;
};

const char* CodeFor(int run, bool black) {
    for (const HuffmanCode& code : black ? kBlackRunCodes : kWhiteRunCodes)
        if (code.run == run)
            return code.bits;
    for (const HuffmanCode& code : kSharedMakeUpCodes)
        if (code.run == run)
            return code.bits;
    return "";
}

// The loop stops below 2624, where one make-up code and one terminating code suffice: 5200 becomes
// 2560, 2560, 64 and 16. The terminating code is written even for 0, since it ends the run.
void PutRun(BitWriter& out, int run, bool black) {
    for (; run >= kLargestMakeUp + 64; run -= kLargestMakeUp)
        out.Put(CodeFor(kLargestMakeUp, black));
    if (run >= 64)
        out.Put(CodeFor(run / 64 * 64, black));
    out.Put(CodeFor(run % 64, black));
}

void PutRow(BitWriter& out, const std::vector<bool>& row) {
    out.Put(kEndOfLineCode);
    // Rows open with a white run, so one starting in black gets a white run of 0 first.
    bool black = false;
    for (std::size_t at = 0; at < row.size(); black = !black) {
        std::size_t end = at;
        while (end < row.size() && row[end] == black)
            ++end;
        PutRun(out, static_cast<int>(end - at), black);
        at = end;
    }
}

}  // namespace

Bytes EncodeHuffman1d(const std::vector<std::vector<bool>>& rows) {
    BitWriter out;
    for (const std::vector<bool>& row : rows)
        PutRow(out, row);
    for (int i = 0; i < kEndsOfPage; ++i)
        out.Put(kEndOfLineCode);
    return out.Take();
}

}  // namespace bmpwriter

// The run codes of ITU-T T.4's one-dimensional coding ("modified
// Huffman"), as OS/2 2.x's Huffman 1D bitmaps use them: for each colour its
// terminating codes (runs of 0 to 63) and make-up codes (multiples of 64 to
// 1728), and the make-up codes both colours share (1792 to 2560). Each
// code's leftmost bit comes first in the stream.
#pragma once

#include <span>

struct HuffmanCode {
    int run;
    const char* bits;
};

extern const std::span<const HuffmanCode> kWhiteRunCodes;
extern const std::span<const HuffmanCode> kBlackRunCodes;
extern const std::span<const HuffmanCode> kSharedMakeUpCodes;

// End of line: eleven 0 bits and a 1, which no run code holds.
inline constexpr const char* kEndOfLineCode = "000000000001";

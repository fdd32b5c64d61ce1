// The child side of DecodeIsolated.
#pragma once

#include <cstdint>

#include "isolation.h"

// What the child sends down the result pipe once decoding has succeeded;
// `height` rows of `width` x `channels` bytes follow, packed.
struct RowsHeader {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t channels;
};

// Sheds what the child inherited that it must not use, sets `limits`, decodes
// and sends the rows down `resultFd`, and ends the process.
[[noreturn]] void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                                  const IsolationLimits& limits, int resultFd);

// The child side of DecodeIsolated.
#pragma once

#include <cstdint>

#include "isolation.h"

// What the child sends down the result pipe once it knows the size; the
// pixels follow, width x height values, once decoding has succeeded.
struct DecodedSize {
    std::uint32_t width;
    std::uint32_t height;
};

// Sheds what the child inherited that it must not use, sets `limits`, decodes
// and sends the result down `resultFd`, and ends the process.
[[noreturn]] void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                                  const IsolationLimits& limits, int resultFd);

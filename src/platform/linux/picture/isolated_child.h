// The child side of DecodeIsolated.
#pragma once

#include <cstdint>

#include "isolation.h"

// What the child writes to the result pipe once the pixels are in the shared
// memory; nothing is written when decoding fails.
struct DecodedSize {
    std::uint32_t width;
    std::uint32_t height;
};

// Sheds what the child inherited that it must not use, sets `limits`, decodes
// into the memory file `pixelsFd` and ends the process.
[[noreturn]] void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                                  const IsolationLimits& limits, int pixelsFd, int resultFd);

// The child side of DecodeIsolated.
#pragma once

#include <cstdint>

#include "isolation.h"

// What the child sends down the result pipe: the size as soon as it is known,
// then, once decoding has succeeded, the channels and `height` rows of
// `width` x `channels` bytes, packed.
struct SizeMessage {
    std::uint32_t width;
    std::uint32_t height;
};
struct RowsMessage {
    std::uint32_t channels;
};

// Sheds what the child inherited that it must not use, sets `limits`, decodes
// and sends the result down `resultFd`, and ends the process.
[[noreturn]] void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                                  const IsolationLimits& limits, int resultFd);

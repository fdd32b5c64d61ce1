// Running a decoder in a short-lived child process, so that one that crashes,
// loops or allocates without end costs one failed decode and nothing more.
#pragma once

#include <cstddef>

#include "bmp/decode.h"

struct IsolationLimits {
    std::size_t memoryBytes;  // address space the child may add to what it inherits
    int cpuSeconds;
    int wallMilliseconds;  // then the child is killed
};

// How a decode ended, for the message that says why a picture was not shown.
enum class DecodeEnd {
    Taken,       // the sink took the rows
    Refused,     // the decoder found no picture it shows
    TooSlow,     // out of time, wall clock or processor
    Died,        // the decoder crashed
    SinkGaveUp,  // the rows were decoded; the sink failed or died with them
    NotStarted,  // no child could be made
};

using Decoder = bool (*)(ByteSpan file, int screenWidth, int screenHeight, const RowsSink& sink);

// Forks a child that runs `decoder` on `file` (mapped memory the child reads,
// this process never touches) within `limits`, and hands the rows it decodes
// to `sink` in the child. Only what the sink writes to memory shared with
// this process comes back: no pixel crosses a pipe. The child is always
// reaped before this returns. False when the decoder fails, dies or runs out
// of time, the rows are not a picture of an allowed size, or the sink gives
// up or dies.
bool DecodeIsolated(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder, const IsolationLimits& limits,
                    const RowsSink& sink, DecodeEnd* end = nullptr);

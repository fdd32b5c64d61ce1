// The child side of DecodeIsolated.
#pragma once

#include "isolation.h"

// What the child sends down the result pipe once its sink has taken the rows.
inline constexpr char kRowsTaken = 'y';
// The child's exit status when its sink gave up on rows it was handed.
inline constexpr int kSinkGaveUp = 2;

// Sheds what the child inherited that it must not use, sets `limits`,
// decodes, hands valid rows to `sink`, tells `resultFd` when the sink has
// taken them, and ends the process.
[[noreturn]] void RunDecoderChild(ByteSpan file, int screenWidth, int screenHeight, Decoder decoder,
                                  const IsolationLimits& limits, const RowsSink& sink, int resultFd);

// Picture decoding in this process, on bytes already in memory: what the
// isolated child runs, and what a fuzzer can drive directly.
#pragma once

#include "bmp_layout.h"
#include "pixel_rows.h"

// Decodes a BMP file or bitmap array; of an array, the member that best fits
// the screen. False for anything we do not show, with `sink` not called, or
// when the sink gives up.
bool DecodePicture(ByteSpan file, int screenWidth, int screenHeight, const RowsSink& sink);

// Picture decoding in this process, on bytes already in memory: what the
// isolated child runs, and what a fuzzer can drive directly.
#pragma once

#include <cstdint>
#include <functional>

#include "bmp_layout.h"
#include "picture.h"

// Room for `width` x `height` pixels, rows top-down, or null to give up.
// Asked once, when the size is known.
using PixelTarget = std::function<std::uint32_t*(int width, int height)>;

// Decodes a BMP file or bitmap array; of an array, the member that best fits
// the screen. False for anything we do not show, with nothing asked of `target`
// or its pixels incomplete.
bool DecodePicture(ByteSpan file, int screenWidth, int screenHeight, const PixelTarget& target);

// DecodePicture into `out`, which is left alone on failure.
bool DecodePictureBytes(ByteSpan file, int screenWidth, int screenHeight, Picture* out);

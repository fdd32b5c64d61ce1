// Picture decoding in this process, on bytes already in memory: what the
// isolated child runs, and what a fuzzer can drive directly.
#pragma once

#include "bmp_layout.h"
#include "picture.h"
#include "pixel_rows.h"

// Where a decoder puts what it decodes.
class PixelSink {
public:
    // The size of the picture about to be decoded: a chance to make room for
    // it while the decoding runs.
    virtual void SizeKnown(int width, int height) = 0;
    // The decoded rows, of the size given before, living only for the call;
    // false to give up.
    virtual bool TakeRows(const PixelRows& rows) = 0;

protected:
    ~PixelSink() = default;
};

// Decodes a BMP file or bitmap array; of an array, the member that best fits
// the screen. False for anything we do not show, with no rows handed to
// `sink`, or when the sink gives up.
bool DecodePicture(ByteSpan file, int screenWidth, int screenHeight, PixelSink& sink);

// DecodePicture into `out`, which is left alone on failure.
bool DecodePictureBytes(ByteSpan file, int screenWidth, int screenHeight, Picture* out);

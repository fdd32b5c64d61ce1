// Pictures decoded whole, for the tests and the fuzzer to look at: the
// program itself never holds one, it hands the rows to their sink.
#pragma once

#include "bmp/decode.h"

#include <cstdint>
#include <vector>

// Rows top-down, one 0x00RRGGBB value per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The file at `hostPath` opened by OpenPictureFile and decoded by
// DecodePictureFileInto (picture.h) into `out`, which is left alone on failure.
bool DecodePictureFile(const char* hostPath, int screenWidth, int screenHeight, Picture* out);

// DecodePicture (decode.h) into `out`, which is left alone on failure.
bool DecodePictureBytes(ByteSpan file, int screenWidth, int screenHeight, Picture* out);

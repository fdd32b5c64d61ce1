// Picture files decoded into pixels, away from the process that asked.
#pragma once

#include <cstdint>
#include <vector>

// Rows top-down, one 0x00RRGGBB value per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Decodes the picture file at `hostPath` in a short-lived child process with
// limits on memory and time, so a hostile file costs one failed decode and
// nothing more. Of a file holding several bitmaps (a bitmap array) it takes
// the one that best fits a screen of `screenWidth` x `screenHeight`. False
// when the file is not a picture we can show; `out` is then left alone.
bool DecodePictureFile(const char* hostPath, int screenWidth, int screenHeight, Picture* out);

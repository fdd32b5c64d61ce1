// Filling a part of a canvas with a picture the way `feh --bg-fill` does:
// scaled until it covers both sides, centred, the overflow cropped, aspect
// kept. The X root's monitors, the compositor's buffers and the picture
// handed to LXQt are all filled so, so that they look the same.
#pragma once

#include "picture/bmp/pixel_rows.h"
#include "picture/plain_picture.h"

#include <cstdint>

namespace fill {

struct Rect {
    int x, y, width, height;
};

// Draws `picture` over `area` of `canvas`, 32-bit pixels of 0x00RRGGBB with
// `stride` pixels from one row to the next. False when memory runs short,
// the canvas then drawn in part; nothing is thrown.
bool Draw(const PixelRows& picture, const Rect& area, std::uint32_t* canvas, int stride);

// The same from a plain picture's file, each drawing thread reading the rows
// it draws on a few at a time; false as well when the file no longer holds
// them.
bool Draw(const PlainPicture& picture, const Rect& area, std::uint32_t* canvas, int stride);

}  // namespace fill

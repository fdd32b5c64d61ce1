// Filling a monitor with a picture the way `feh --bg-fill` does: scaled
// until it covers both sides, centred, the overflow cropped, aspect kept.
#pragma once

#include "desktop/x11/monitors.h"
#include "picture/bmp/pixel_rows.h"
#include "picture/plain_picture.h"

#include <cstdint>

namespace x11 {

// Draws `picture` over `monitor` of `canvas`, 32-bit pixels of 0x00RRGGBB
// with `stride` pixels from one row to the next. Throws std::bad_alloc when
// memory runs short.
void FillMonitor(const PixelRows& picture, const Rect& monitor, std::uint32_t* canvas, int stride);

// The same from a plain picture's file, each drawing thread reading the rows
// it draws on a few at a time; false when the file no longer holds them or
// memory runs short, the canvas then drawn in part.
bool FillMonitor(const PlainPicture& picture, const Rect& monitor, std::uint32_t* canvas, int stride);

} // namespace x11

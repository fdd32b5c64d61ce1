// Decoded rows written out as the plainest BMP there is: a 40-byte Windows
// header, 24 bits per pixel, rows bottom-up, no compression. Every picture
// decoder reads that layout exactly (gdk-pixbuf, Qt, image-rs), and writing
// it is little more than a copy.
#pragma once

#include "picture/bmp/pixel_rows.h"

// Writes the whole file to `fd`; false when a write fails (a full disk).
bool WritePlainBmp(int fd, const PixelRows& rows);

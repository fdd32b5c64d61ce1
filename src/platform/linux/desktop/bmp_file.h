// Decoded rows written out as the plainest BMP there is: a 40-byte Windows
// header, 24 bits per pixel, rows bottom-up, no compression. Every picture
// decoder reads that layout exactly (gdk-pixbuf, Qt, image-rs), and writing
// it is little more than a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/pixel_rows.h"

inline constexpr std::size_t kBmpHeaderBytes = 54;

// The file and information headers of such a file of `width` x `height`.
std::vector<std::uint8_t> PlainBmpHeader(int width, int height);

// Row `y` (top-down) of `rows` as the file stores it: B, G, R, padded to a
// multiple of four bytes; `out` has room for PlainBmpRowBytes.
std::size_t PlainBmpRowBytes(int width);
void PlainBmpRow(const PixelRows& rows, int y, std::uint8_t* out);

// Writes the whole file to `fd`; false when a write fails (a full disk).
bool WritePlainBmp(int fd, const PixelRows& rows);

// OS/2 2.x info headers cut short: the format lets a writer stop after any
// field (16 to 63 bytes; the missing fields count as zero), but gdk-pixbuf
// reads only the full 64-byte form besides the sizes Windows uses.
#pragma once

#include <vector>

#include "bmp_layout.h"

bool HasShortOs2Header(const BmpLayout& layout);

// The same plain file with its info header zero-filled to 64 bytes and
// everything after it moved along. False when the pixel bits start inside
// the header.
bool WidenOs2Header(ByteSpan file, const BmpLayout& layout, std::vector<std::uint8_t>* widened);

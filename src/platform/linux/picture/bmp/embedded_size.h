// The size a wrapped PNG or JPEG says it has, read before any decoder
// sees it: a decoder makes its picture at that size, whatever the BMP's
// header says, so one of another size must never reach it.
#pragma once

#include "bmp_layout.h"

// From a PNG's IHDR, or a JPEG's first frame header; false when there is
// none to be found or it gives no height.
bool ReadEmbeddedSize(ByteSpan picture, BmpCoding coding, int* width, int* height);

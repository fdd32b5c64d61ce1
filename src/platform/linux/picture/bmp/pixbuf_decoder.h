// gdk-pixbuf's loaders, for the JPEG and PNG pictures a BMP may wrap.
#pragma once

#include "pixel_rows.h"
#include "bmp_layout.h"

// Decodes `bytes`, a picture of loader `type` ("jpeg", "png"), which must be
// `width` x `height`: a picture of another size is refused before its pixels
// are made.
bool DecodeWithPixbuf(ByteSpan bytes, const char* type, int width, int height, const RowsSink& sink);

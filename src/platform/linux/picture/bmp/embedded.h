// JPEG and PNG pictures that a V4 or V5 BMP wraps (compression 4 or 5, no
// bit count), decoded by the system's decoders.
#pragma once

#include "bmp_layout.h"
#include "pixel_rows.h"

// The wrapped picture must have the header's size.
bool DecodeEmbedded(ByteSpan file, const BmpLayout& layout, const RowsSink& sink);

// The BMP reader of gdk-pixbuf, for the layouts it reads correctly.
#pragma once

#include "decode.h"

// Decodes a plain BMP file whose headers `layout` describes; the picture must
// come out at the size they say.
bool DecodeWithPixbuf(ByteSpan file, const BmpLayout& layout, const RowsSink& sink);

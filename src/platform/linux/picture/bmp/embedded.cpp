/*
 * Cuts the wrapped picture out of the BMP file and passes it to the system's loader only once the
 * size it states itself matches the header's.
 */
#include "embedded.h"

#include "embedded_size.h"
#include "pixbuf_decoder.h"

bool DecodeEmbedded(ByteSpan file, const BmpLayout& layout, const RowsSink& sink) {
    ByteSpan bits = file.subspan(layout.bitsOffset);
    // With no size given, the picture is taken to run to the file's end.
    if (layout.imageSize != 0)
        bits = bits.first(layout.imageSize);  // checked to fit
    int width = 0, height = 0;
    if (!ReadEmbeddedSize(bits, layout.coding, &width, &height) || width != layout.width || height != layout.height)
        return false;
    const char* type = layout.coding == BmpCoding::kJpeg ? "jpeg" : "png";
    return DecodeWithPixbuf(bits, type, layout.width, layout.height, sink);
}

/*
 * Feeds a BMP file through gdk-pixbuf's incremental loader and passes the finished picture to the
 * sink. While the pieces are written, the loader's signal triggers the huge-page advice on the new
 * pixel buffer. Only after the last write and the close both succeed is the picture checked
 * against the layout and its rows handed over.
 */
#include "pixbuf_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

#include "large_buffers.h"

namespace {

constexpr std::size_t kPieceBytes = 256 << 10;

struct ObjectUnref {
    void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, ObjectUnref>;

// The loader reads the headers itself, so a picture that differs from the layout's size is refused
// before the sink sees a row.
bool HasExpectedForm(GdkPixbuf* pixbuf, const BmpLayout& layout) {
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    return gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
           (channels == 3 || channels == 4) && gdk_pixbuf_get_width(pixbuf) == layout.width &&
           gdk_pixbuf_get_height(pixbuf) == layout.height;
}

// The rows point into the pixbuf, which the loader holds, so they must be used before the loader
// is released.
PixelRows RowsOf(GdkPixbuf* pixbuf) {
    return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_n_channels(pixbuf),
            gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_read_pixels(pixbuf)};
}

// Called once the loader has made its picture, before it writes any row.
void AdviseHugePixbuf(GdkPixbufLoader* loader, gpointer) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    AdviseHugePages(gdk_pixbuf_get_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf));
}

// The loader copies a single large write whole before decoding it; fed in
// pieces, it decodes as it goes.
bool WriteInPieces(GdkPixbufLoader* loader, ByteSpan file) {
    for (std::size_t at = 0; at < file.size(); at += kPieceBytes) {
        // The last piece may be shorter: a 600 KiB file goes in as 256, 256 and 88 KiB.
        ByteSpan piece = file.subspan(at, std::min(kPieceBytes, file.size() - at));
        if (!gdk_pixbuf_loader_write(loader, piece.data(), piece.size(), nullptr)) return false;
    }
    return true;
}

}  // namespace

bool DecodeWithPixbuf(ByteSpan file, const BmpLayout& layout, const RowsSink& sink) {
    Loader loader(gdk_pixbuf_loader_new_with_type("bmp", nullptr));
    if (!loader) return false;
    g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(AdviseHugePixbuf), nullptr);
    bool written = WriteInPieces(loader.get(), file);
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);  // also after a failed write
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    return pixbuf && HasExpectedForm(pixbuf, layout) && sink(RowsOf(pixbuf));
}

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

struct Expected {
    int width;
    int height;
    bool sizeDiffers = false;
};

bool HasExpectedForm(GdkPixbuf* pixbuf, const Expected& expected) {
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    return gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
           (channels == 3 || channels == 4) && gdk_pixbuf_get_width(pixbuf) == expected.width &&
           gdk_pixbuf_get_height(pixbuf) == expected.height;
}

PixelRows RowsOf(GdkPixbuf* pixbuf) {
    return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_n_channels(pixbuf),
            gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_read_pixels(pixbuf)};
}

// Called once the loader has read the picture's size, before it makes the
// picture: one of another size is not made at all.
void CheckSize(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* expected = static_cast<Expected*>(data);
    expected->sizeDiffers = width != expected->width || height != expected->height;
}

// Called once the loader has made its picture, before it writes any row.
void AdviseHugePixbuf(GdkPixbufLoader* loader, gpointer) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    AdviseHugePages(gdk_pixbuf_get_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf));
}

// The loader copies a single large write whole before decoding it; fed in
// pieces, it decodes as it goes.
bool WriteInPieces(GdkPixbufLoader* loader, ByteSpan file, const Expected& expected) {
    for (std::size_t at = 0; at < file.size() && !expected.sizeDiffers; at += kPieceBytes) {
        ByteSpan piece = file.subspan(at, std::min(kPieceBytes, file.size() - at));
        if (!gdk_pixbuf_loader_write(loader, piece.data(), piece.size(), nullptr))
            return false;
    }
    return !expected.sizeDiffers;
}

}  // namespace

bool DecodeWithPixbuf(ByteSpan bytes, const char* type, int width, int height, const RowsSink& sink) {
    Loader loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
    if (!loader)
        return false;
    Expected expected{width, height};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(CheckSize), &expected);
    g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(AdviseHugePixbuf), nullptr);
    bool written = WriteInPieces(loader.get(), bytes, expected);
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);  // also after a failed write
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    return pixbuf && HasExpectedForm(pixbuf, expected) && sink(RowsOf(pixbuf));
}

#include "pixbuf_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "huge_pages.h"

namespace {

struct ObjectUnref {
    void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, ObjectUnref>;

bool HasExpectedForm(GdkPixbuf* pixbuf, const BmpLayout& layout) {
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    return gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
           (channels == 3 || channels == 4) && gdk_pixbuf_get_width(pixbuf) == layout.width &&
           gdk_pixbuf_get_height(pixbuf) == layout.height;
}

// Alpha is dropped: a background is opaque, and the old desktop had none.
void CopyRow(const guchar* source, int channels, int width, std::uint32_t* destination) {
    for (int x = 0; x < width; ++x, source += channels)
        destination[x] = static_cast<std::uint32_t>(source[0]) << 16 | source[1] << 8 | source[2];
}

bool CopyPixels(GdkPixbuf* pixbuf, const PixelTarget& target) {
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    std::uint32_t* destination = target(width, height);
    if (!destination) return false;
    const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
    std::size_t stride = gdk_pixbuf_get_rowstride(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    for (int y = 0; y < height; ++y)
        CopyRow(rows + y * stride, channels, width, destination + static_cast<std::size_t>(y) * width);
    return true;
}

// Called once the loader has made its picture and before it writes any row.
void AdviseHugePixbuf(GdkPixbufLoader* loader, gpointer) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    AdviseHugePages(gdk_pixbuf_get_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf));
}

}  // namespace

bool DecodeWithPixbuf(ByteSpan file, const BmpLayout& layout, const PixelTarget& target) {
    Loader loader(gdk_pixbuf_loader_new_with_type("bmp", nullptr));
    if (!loader) return false;
    g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(AdviseHugePixbuf), nullptr);
    bool written = gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);  // also after a failed write
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    return pixbuf && HasExpectedForm(pixbuf, layout) && CopyPixels(pixbuf, target);
}

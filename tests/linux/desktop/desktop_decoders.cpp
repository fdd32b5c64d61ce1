// GLib's headers name struct members `signals`, which Qt's keywords would
// turn into a macro.
#define QT_NO_KEYWORDS
#include "desktop_decoders.h"

#include <QImage>
#include <gdk-pixbuf/gdk-pixbuf.h>

std::optional<Pixels> ReadWithPixbuf(const std::string& path) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (pixbuf == nullptr)
        return std::nullopt;
    Pixels pixels{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
    // A row may be padded and a pixel may carry alpha as a fourth byte, so both steps come from
    // the pixbuf rather than from the width.
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const guchar* pixel = data + y * stride + x * channels;
            pixels.values.push_back(std::uint32_t(pixel[0]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[2]);
        }
    // The data belongs to the pixbuf, so it is released only after the last pixel is read.
    g_object_unref(pixbuf);
    return pixels;
}

std::optional<Pixels> ReadWithQt(const std::string& path) {
    QImage image;
    if (!image.load(QString::fromLocal8Bit(path.c_str())))
        return std::nullopt;
    Pixels pixels{image.width(), image.height(), {}};
    // QImage::pixel puts alpha in the top byte; the mask turns 0xFF123456 into 0x123456, which
    // makes the result comparable with ReadWithPixbuf's.
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.values.push_back(image.pixel(x, y) & 0xFFFFFF);
    return pixels;
}

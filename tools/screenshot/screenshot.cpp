// Saves what the X root window shows as a PNG file: the demo's proof of the
// background on a desktop nobody looks at.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <vector>

// Exits with 0 once the picture is saved, 2 on wrong usage and 1 on other reported failures.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    // A null name makes Xlib take the display from the DISPLAY variable.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X server answers\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "the root window cannot be read\n");
        return 1;
    }
    // Three bytes per pixel with no padding between rows, matching the row stride of width * 3
    // given to the pixbuf below.
    std::vector<guchar> rgb(std::size_t(image->width) * image->height * 3);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            guchar* out = &rgb[(std::size_t(y) * image->width + x) * 3];
            // The server's masks say where each channel sits: with red mask 0xFF0000, pixel
            // 0x336699 gives 0x33.
            out[0] = guchar((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            out[1] = guchar((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            out[2] = guchar((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    // The pixbuf uses `rgb` in place and, with no destroy function, never frees it, so the vector
    // must outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height,
                                                 image->width * 3, nullptr, nullptr);
    GError* error = nullptr;
    // The final nullptr ends the list of save options. `error` is filled in only on failure, and
    // the caller then frees it.
    bool saved = gdk_pixbuf_save(pixbuf, argv[1], "png", &error, nullptr);
    if (!saved) {
        std::fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
    }
    g_object_unref(pixbuf);
    XDestroyImage(image);
    XCloseDisplay(display);
    return saved ? 0 : 1;
}

// Xlib in a file of its own: its macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "desktop_decoders.h"

// Plain Xlib calls that open a connection of their own to the named display, do one thing and
// close it: one reads the root window's pixels row by row from the top, the other asks the window
// manager for another workspace. A display that cannot be opened gives nullopt or false.
std::optional<Pixels> RootWindowPixels(const std::string& display) {
    Display* server = XOpenDisplay(display.c_str());
    if (server == nullptr)
        return std::nullopt;
    Window root = DefaultRootWindow(server);
    XWindowAttributes attributes;
    XGetWindowAttributes(server, root, &attributes);
    XImage* image = XGetImage(server, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    std::optional<Pixels> pixels;
    if (image != nullptr) {
        pixels = Pixels{image->width, image->height, {}};
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                pixels->values.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        // Frees the pixel data along with the image.
        XDestroyImage(image);
    }
    XCloseDisplay(server);
    return pixels;
}

bool ShowWorkspace(const std::string& display, int workspace) {
    Display* server = XOpenDisplay(display.c_str());
    if (server == nullptr)
        return false;
    Window root = DefaultRootWindow(server);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = root;
    request.xclient.message_type = XInternAtom(server, "_NET_CURRENT_DESKTOP", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = workspace;
    request.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(server, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
    // Closing flushes the request to the server; the result says only that it was sent, not that
    // the workspace changed.
    XCloseDisplay(server);
    return sent != 0;
}

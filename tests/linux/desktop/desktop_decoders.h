// Picture files read the way the desktops read them: gdk-pixbuf for the GTK
// desktops and swaybg, Qt's image reader for KDE Plasma and LXQt; and what
// an X server's root window shows, and a pager's request to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Rows top-down, one 0x00RRGGBB value per pixel.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values;
    bool operator==(const Pixels&) const = default;
};

std::optional<Pixels> ReadWithPixbuf(const std::string& path);
std::optional<Pixels> ReadWithQt(const std::string& path);

// The whole root window of the X server `display`.
std::optional<Pixels> RootWindowPixels(const std::string& display);

// Asks the window manager of `display` to show workspace `workspace` (from
// 0), as a pager does.
bool ShowWorkspace(const std::string& display, int workspace);

// The desktops that decode the picture themselves (GNOME, Cinnamon, MATE,
// Xfce, KDE Plasma, LXQt, sway) are handed Kelvane's own decoding of it, so
// that every picture the X root shows looks the same there: their decoders
// refuse some OS/2 bitmaps and misread others, and differ from release to
// release.
#pragma once

#include <optional>
#include <string>

#include "desktop/host_desktop.h"
#include "desktop/screen_size.h"

enum class HandOffSize {
    Picture,  // as decoded; the desktop zooms it
    Screen,   // filled to the largest monitor as on the X root, for a desktop
              // whose own scaling cannot be set
};

using ShowFile = bool (*)(const std::string& path);

// Decodes `picture` and writes it into our state folder as a
// plain BMP, under whichever of the two names the desktop does not show now
// (desktop/handoff/names.h), and hands that file's path to `show`. `screen`
// is the largest monitor's, where known: a bitmap array gives the bitmap
// that best fits it, and with HandOffSize::Screen the picture is filled to
// it; unknown, the largest bitmap is taken and nothing is filled.
bool ShowHandedOff(const PictureFile& picture, std::optional<ScreenSize> screen, HandOffSize size, ShowFile show);

// A desktop's show, given Kelvane's decoding instead of the file itself.
template <ShowFile kShow, HandOffSize kSize = HandOffSize::Picture>
bool HandedOff(const PictureFile& picture) {
    return ShowHandedOff(picture, LargestMonitorSize(), kSize, kShow);
}

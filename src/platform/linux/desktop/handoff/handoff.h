// The desktops that decode the picture themselves (GNOME, Cinnamon, MATE,
// Xfce, KDE Plasma, LXQt, sway) are handed Kelvane's own decoding of it, so
// that every picture the X root shows looks the same there: their decoders
// refuse some OS/2 bitmaps and misread others, and differ from release to
// release.
#pragma once

#include <string>

enum class HandOffSize {
    Picture,  // as decoded; the desktop zooms it
    Screen,   // filled to the largest monitor as on the X root, for a desktop
              // whose own scaling cannot be set
};

using ShowFile = bool (*)(const std::string& path);

// Decodes the picture at `hostPath` and writes it into our state folder as a
// plain BMP, under whichever of two names the desktop does not show now (a
// desktop ignores a setting set to the value it has), and hands that file's
// path to `show`. Once the desktop takes it, the other file goes; a change
// that fails leaves both, and the next one writes the same name again. Which
// name is shown is read from the folder at each change, under a lock on it,
// so that two processes of the user's take turns. Only files of our own
// naming are ever replaced or removed, and only when they are ours:
// anything else under those names fails the change.
bool ShowHandedOff(const std::string& hostPath, HandOffSize size, ShowFile show);

// A desktop's show, given Kelvane's decoding instead of the file itself.
template <ShowFile kShow, HandOffSize kSize = HandOffSize::Picture>
bool HandedOff(const std::string& hostPath) {
    return ShowHandedOff(hostPath, kSize, kShow);
}

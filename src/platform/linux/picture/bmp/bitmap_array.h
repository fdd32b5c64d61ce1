// OS/2 bitmap arrays ("BA"): one file holding versions of a picture for
// several screens, each a full BMP with its own headers.
#pragma once

#include <vector>

#include "bmp_layout.h"

bool IsBitmapArray(ByteSpan file);

// The member that best fits a screen of `screenWidth` x `screenHeight`, as a
// plain BMP file: the one made for exactly that screen, else the smallest that
// covers it, else the largest; at equal sizes the one with more colours.
// Members we cannot show (icons, pointers, cut-off or unknown kinds) are
// passed over. False when the chain of members is broken or none is left.
bool ExtractArrayMember(ByteSpan file, int screenWidth, int screenHeight, std::vector<std::uint8_t>* member);

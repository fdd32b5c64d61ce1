// Embedded ICC colour profiles (V5 headers), through Little CMS. A profile
// that only links to a file is never opened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmp_layout.h"

// Brings `count` pixels of 0x00RRGGBB from the profile's colours to sRGB,
// in place, for the header's rendering intent. A profile that cannot be
// read, or is not one for RGB pixels, leaves them as they are: the picture
// is shown, as if in sRGB.
void ApplyColourProfile(ByteSpan profile, std::uint32_t intent, std::uint32_t* pixels, std::size_t count);

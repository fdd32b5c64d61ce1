// Every BMP layout the desktop shows, each with pixels that exercise it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bmpwriter.h"

struct Variant {
    std::string name;
    bmpwriter::Format format;
    int tolerance = 0;  // per channel: a wrapped JPEG is near its pixels only
};

std::vector<Variant> AllVariants();

// Test names carry the variant; this keeps their printed parameter short.
inline void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

// Pixels that fit `format`'s palette, with runs, single pixels and odd row
// lengths, and skipped pixels where the format skips some; for a wrapped
// JPEG, smooth shades it keeps nearly as they are.
bmpwriter::Image PatternFor(const bmpwriter::Format& format, int width = 13, int height = 7);

// `format` wrapping the PNG or JPEG of PatternFor(format, width, height).
bmpwriter::Format Wrapping(bmpwriter::Format format, int width = 13, int height = 7);

// An ICC profile: sRGB with its red and green primaries swapped.
std::vector<std::uint8_t> SwappingProfile();

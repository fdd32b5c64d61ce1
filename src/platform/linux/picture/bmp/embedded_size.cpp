#include "embedded_size.h"

#include <cstring>

namespace {

std::uint32_t BigEndian(ByteSpan bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

bool ReadPngSize(ByteSpan png, int* width, int* height) {
    static const std::uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (png.size() < sizeof kStart + 8 || std::memcmp(png.data(), kStart, sizeof kStart) != 0)
        return false;
    std::uint32_t w = BigEndian(png, 16, 4), h = BigEndian(png, 20, 4);
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    *width = static_cast<int>(w), *height = static_cast<int>(h);
    return true;
}

// Frame headers are SOF0 to SOF15, but for DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments before the first scan, each a marker and its length.
bool ReadJpegSize(ByteSpan jpeg, int* width, int* height) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return false;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF)
            return false;
        std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }  // fill
        if (marker == 0xDA || marker == 0xD9)
            return false;  // a scan or the end, with no frame before it
        std::size_t length = BigEndian(jpeg, at + 2, 2);
        if (IsFrameHeader(marker)) {
            if (length < 7 || at + 9 > jpeg.size())
                return false;
            *height = static_cast<int>(BigEndian(jpeg, at + 5, 2));
            *width = static_cast<int>(BigEndian(jpeg, at + 7, 2));
            return *height > 0;  // 0: the height comes after the first scan
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

bool ReadEmbeddedSize(ByteSpan picture, BmpCoding coding, int* width, int* height) {
    return coding == BmpCoding::kPng ? ReadPngSize(picture, width, height) : ReadJpegSize(picture, width, height);
}

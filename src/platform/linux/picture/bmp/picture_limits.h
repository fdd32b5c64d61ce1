// How large a picture may be. A background fills a screen; the largest real
// monitors are 8K (7680 x 4320 = 33.2 million pixels), so a fifth more than
// that is the most we decode, with any one side at most 16384 pixels.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = 40'000'000;
inline constexpr std::size_t kMaxPictureBytes = kMaxPicturePixels * sizeof(std::uint32_t);

inline bool PictureSizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

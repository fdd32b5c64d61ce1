// The fill worked out the slow way, in real numbers, to hold the real one
// against: scaled until it covers the monitor, centred, the overflow cropped;
// shrunk, each screen pixel the mean of the picture it covers, each source
// pixel by how much of it is covered; grown, the four source pixels around
// its centre mixed.
#pragma once

#include "decoded_picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

struct Monitor {
    int x, y, width, height;
};

// Pixel (x, y) of a monitor `width` x `height` filled with `picture`.
std::uint32_t ReferencePixel(const Picture& picture, int width, int height, int x, int y);

// The largest difference of one channel between two pixels.
int ChannelDistance(std::uint32_t a, std::uint32_t b);

// The largest ChannelDistance between `screen` (`screenWidth` pixels a row)
// and the reference over the pixels of `monitor` for which `checked` holds.
template <typename Checked>
int FarthestFromReference(const std::vector<std::uint32_t>& screen, int screenWidth, const Picture& picture,
                          Monitor monitor, Checked checked) {
    int farthest = 0;
    for (int y = 0; y < monitor.height; ++y)
        for (int x = 0; x < monitor.width; ++x)
            if (checked(x, y))
                farthest = std::max(farthest,
                                    ChannelDistance(screen[std::size_t(monitor.y + y) * screenWidth + monitor.x + x],
                                                    ReferencePixel(picture, monitor.width, monitor.height, x, y)));
    return farthest;
}

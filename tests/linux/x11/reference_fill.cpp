/*
 * Works out single output pixels in floating point for a picture scaled to cover an area and
 * cropped about its centre. ReferencePixel picks the scale and maps the output pixel back into the
 * picture: shrinking averages the area it covers, growing blends the four nearest pixels, and both
 * sum weighted channels in a Mean. ChannelDistance then tells how far two pixels differ in their
 * worst channel.
 */
#include "reference_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Mean {
    double channel[3] = {0, 0, 0};
    void Add(std::uint32_t pixel, double weight) {
        for (int c = 0; c < 3; ++c)
            channel[c] += weight * double(pixel >> (16 - 8 * c) & 0xFF);
    }
    std::uint32_t Pixel(double total) const {
        std::uint32_t pixel = 0;
        for (int c = 0; c < 3; ++c)
            pixel |= std::uint32_t(std::lround(channel[c] / total)) << (16 - 8 * c);
        return pixel;
    }
};

double Overlap(double from, double to, int pixel) {
    return std::max(0.0, std::min(to, pixel + 1.0) - std::max(from, double(pixel)));
}

std::uint32_t Covered(const Picture& p, double x0, double x1, double y0, double y1) {
    Mean mean;
    double total = 0;
    // Ends round outward so that partly covered pixels count by their overlap, but stop at the
    // picture's edge.
    for (int y = int(y0); y < std::min(p.height, int(std::ceil(y1))); ++y)
        for (int x = int(x0); x < std::min(p.width, int(std::ceil(x1))); ++x) {
            double weight = Overlap(x0, x1, x) * Overlap(y0, y1, y);
            mean.Add(p.pixels[std::size_t(y) * p.width + x], weight);
            total += weight;
        }
    return mean.Pixel(total);
}

std::uint32_t Mixed(const Picture& p, double x, double y) {
    x = std::clamp(x, 0.0, p.width - 1.0);
    y = std::clamp(y, 0.0, p.height - 1.0);
    int left = int(x), top = int(y);
    // At the last column or row the neighbour is the pixel itself, so the weights still sum to 1.
    int right = std::min(left + 1, p.width - 1), bottom = std::min(top + 1, p.height - 1);
    double fx = x - left, fy = y - top;
    Mean mean;
    mean.Add(p.pixels[std::size_t(top) * p.width + left], (1 - fx) * (1 - fy));
    mean.Add(p.pixels[std::size_t(top) * p.width + right], fx * (1 - fy));
    mean.Add(p.pixels[std::size_t(bottom) * p.width + left], (1 - fx) * fy);
    mean.Add(p.pixels[std::size_t(bottom) * p.width + right], fx * fy);
    return mean.Pixel(1);
}

}  // namespace

std::uint32_t ReferencePixel(const Picture& picture, int width, int height, int x, int y) {
    double scale = std::max(double(width) / picture.width, double(height) / picture.height);
    if (scale == 1)  // unscaled, the crop keeps to whole pixels
        return picture
            .pixels[std::size_t(y + (picture.height - height) / 2) * picture.width + x + (picture.width - width) / 2];
    // For 400x200 onto 100x100 the scale is 0.5 and left is 100, so output column 0 covers columns
    // 100 to 102.
    double left = (picture.width - width / scale) / 2, top = (picture.height - height / scale) / 2;
    if (scale < 1)
        return Covered(picture, left + x / scale, left + (x + 1) / scale, top + y / scale, top + (y + 1) / scale);
    // The halves convert between pixel centres and indices.
    return Mixed(picture, left + (x + 0.5) / scale - 0.5, top + (y + 0.5) / scale - 0.5);
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    int farthest = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        farthest = std::max(farthest, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return farthest;
}

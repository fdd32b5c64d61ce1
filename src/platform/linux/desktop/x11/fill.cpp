#include "desktop/x11/fill.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace x11 {

namespace {

// One axis of the fill: for each destination pixel, the two source pixels
// around its centre and the weight (of 256) of the second.
struct Tap {
    int first, second;
    std::uint32_t weight;
};

std::vector<Tap> FillTaps(int destLength, int sourceLength, double scale) {
    // Unscaled, the crop keeps to whole pixels so they stay sharp.
    double offset = scale == 1 ? (sourceLength - destLength) / 2 : (sourceLength - destLength / scale) / 2;
    std::vector<Tap> taps(destLength);
    for (int i = 0; i < destLength; ++i) {
        double at = std::clamp(offset + (i + 0.5) / scale - 0.5, 0.0, sourceLength - 1.0);
        int first = int(at);
        auto weight = std::uint32_t(std::lround((at - first) * 256));
        if (weight == 256) {
            ++first;
            weight = 0;
        }
        taps[i] = {first, std::min(first + 1, sourceLength - 1), weight};
    }
    return taps;
}

// A pixel spread over a 64-bit word, a channel every 16 bits, so that one
// multiplication weighs all three and none carries into the next.
std::uint64_t Spread(std::uint32_t pixel) {
    return (pixel & 0xFF00FF) | std::uint64_t(pixel & 0x00FF00) << 24;
}

std::uint32_t Gather(std::uint64_t spread) {
    return std::uint32_t(spread & 0xFF00FF) | (std::uint32_t(spread >> 24) & 0x00FF00);
}

std::uint64_t Mix(std::uint64_t a, std::uint64_t b, std::uint32_t weight) {
    return ((a * (256 - weight) + b * weight) >> 8) & 0x000000FF00FF00FF;
}

// Source pixels taken one for one, as when the picture is not scaled and
// only cropped.
bool IsStraight(const std::vector<Tap>& taps) {
    for (std::size_t i = 0; i < taps.size(); ++i)
        if (taps[i].weight != 0 || taps[i].first != taps[0].first + int(i))
            return false;
    return true;
}

void ScaleRow(const PixelRows& picture, int row, const std::vector<Tap>& columns, std::uint64_t* out) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const Tap& c = columns[x];
        out[x] = Mix(Spread(PixelAt(picture, c.first, row)), Spread(PixelAt(picture, c.second, row)), c.weight);
    }
}

// The plan of one monitor's fill: the taps of each axis, and whether the
// columns are taken one for one.
struct Fill {
    const PixelRows& picture;
    Rect monitor;
    std::vector<Tap> columns, rows;
    bool straight;
};

Fill PlanFill(const PixelRows& picture, const Rect& monitor) {
    double scale = std::max(double(monitor.width) / picture.width, double(monitor.height) / picture.height);
    Fill fill{picture, monitor, FillTaps(monitor.width, picture.width, scale),
              FillTaps(monitor.height, picture.height, scale), false};
    fill.straight = IsStraight(fill.columns);
    return fill;
}

// Shared memory this process has not touched yet faults a page at a time on
// writing, and each fault costs more than drawing the page; a read maps a
// run of neighbouring pages at once, ready for writing.
void MapForWriting(const std::uint32_t* row, int width) {
    constexpr int kPixelsPerPage = 4096 / sizeof(std::uint32_t);
    const volatile std::uint32_t* pixels = row;
    for (int x = 0; x < width; x += kPixelsPerPage)
        (void)pixels[x];
    (void)pixels[width - 1];
}

// Rows `begin` to `end` of the monitor. Each source row is scaled across
// once and kept while the rows below still need it; an unscaled picture is
// copied.
void FillRows(const Fill& fill, std::uint32_t* canvas, int stride, int begin, int end) {
    int width = fill.monitor.width;
    std::vector<std::uint64_t> upper(width), lower(width);
    int upperRow = -1, lowerRow = -1;
    for (int y = begin; y < end; ++y) {
        const Tap& r = fill.rows[y];
        std::uint32_t* out = canvas + std::size_t(fill.monitor.y + y) * stride + fill.monitor.x;
        MapForWriting(out, width);
        if (r.weight == 0 && fill.straight) {
            ConvertRows(fill.picture, fill.columns[0].first, r.first, width, 1, out);
            continue;
        }
        if (r.first == lowerRow) {
            std::swap(upper, lower);
            std::swap(upperRow, lowerRow);
        }
        if (r.first != upperRow) {
            ScaleRow(fill.picture, r.first, fill.columns, upper.data());
            upperRow = r.first;
        }
        if (r.second != lowerRow) {
            ScaleRow(fill.picture, r.second, fill.columns, lower.data());
            lowerRow = r.second;
        }
        for (int x = 0; x < width; ++x)
            out[x] = Gather(Mix(upper[x], lower[x], r.weight));
    }
}

} // namespace

// The rows are shared out among the processors, which the scaling of a large
// screen keeps busy for tens of milliseconds. A thread the system refuses
// leaves its share to this one.
void FillMonitor(const PixelRows& picture, const Rect& monitor, std::uint32_t* canvas, int stride) {
    Fill fill = PlanFill(picture, monitor);
    int bands = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(8, monitor.height));
    std::vector<std::jthread> helpers;
    for (int band = 1; band < bands; ++band) {
        int begin = monitor.height * band / bands, end = monitor.height * (band + 1) / bands;
        try {
            helpers.emplace_back(FillRows, std::cref(fill), canvas, stride, begin, end);
        } catch (const std::system_error&) {
            FillRows(fill, canvas, stride, begin, end);
        }
    }
    FillRows(fill, canvas, stride, 0, monitor.height / bands);
}

} // namespace x11


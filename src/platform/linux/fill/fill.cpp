#include "fill/fill.h"

#include "fill/fill_crew.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>
#include <variant>
#include <vector>

namespace fill {

namespace {

// One axis of the fill: for each screen pixel, the run of source pixels it
// draws on, from `first`, with weights of 256 that add up to 256. Shrunk,
// a screen pixel averages every source pixel it covers, by how much of it
// it covers, so fine detail turns to its mean instead of to moire; grown,
// it mixes the two source pixels around its centre.
struct Axis {
    std::vector<int> first;
    std::vector<int> begin;  // into `weights`; one more than the pixels
    std::vector<std::uint32_t> weights;

    int Taps(int i) const { return begin[i + 1] - begin[i]; }
};

// Weights in proportion to `cover`, rounded so that they add up to 256.
void AddWeights(Axis& axis, const std::vector<double>& cover) {
    double total = 0;
    for (double c : cover)
        total += c;
    double sum = 0;
    long given = 0;
    for (double c : cover) {
        sum += c;
        long upTo = std::lround(sum / total * 256);
        axis.weights.push_back(std::uint32_t(upTo - given));
        given = upTo;
    }
    axis.begin.push_back(int(axis.weights.size()));
}

void AddMixed(Axis& axis, double at, int sourceLength) {
    at = std::clamp(at, 0.0, sourceLength - 1.0);
    int first = int(at);
    double fraction = at - first;
    axis.first.push_back(first);
    if (first + 1 < sourceLength && fraction > 0)
        AddWeights(axis, {1 - fraction, fraction});
    else
        AddWeights(axis, {1});
}

void AddCovered(Axis& axis, double from, double to, int sourceLength) {
    from = std::clamp(from, 0.0, double(sourceLength));
    to = std::clamp(to, from, double(sourceLength));
    int first = std::min(int(from), sourceLength - 1);
    int last = std::max(first, int(std::ceil(to)) - 1);
    std::vector<double> cover;
    for (int j = first; j <= last; ++j)
        cover.push_back(std::max(0.0, std::min(to, j + 1.0) - std::max(from, double(j))));
    while (cover.size() > 1 && cover.back() < 1e-9)
        cover.pop_back();
    axis.first.push_back(first);
    AddWeights(axis, cover);
}

Axis MakeAxis(int destLength, int sourceLength, double scale) {
    // Unscaled, the crop keeps to whole pixels so they stay sharp.
    double offset = scale == 1 ? (sourceLength - destLength) / 2 : (sourceLength - destLength / scale) / 2;
    Axis axis;
    axis.begin.push_back(0);
    for (int i = 0; i < destLength; ++i)
        if (scale >= 1)
            AddMixed(axis, offset + (i + 0.5) / scale - 0.5, sourceLength);
        else
            AddCovered(axis, offset + i / scale, offset + (i + 1) / scale, sourceLength);
    return axis;
}

// A pixel spread over a 64-bit word, a channel every 16 bits, so that one
// multiplication weighs all three and none carries into the next.
std::uint64_t Spread(std::uint32_t pixel) {
    return (pixel & 0xFF00FF) | std::uint64_t(pixel & 0x00FF00) << 24;
}

std::uint32_t Gather(std::uint64_t spread) {
    return std::uint32_t(spread & 0xFF00FF) | (std::uint32_t(spread >> 24) & 0x00FF00);
}

// Back to eight bits a channel from a sum weighed by 256, rounded.
std::uint64_t Unweigh(std::uint64_t sum) {
    return ((sum + 0x0000008000800080) >> 8) & 0x000000FF00FF00FF;
}

// Source pixels taken one for one, as when the picture is not scaled and
// only cropped.
bool IsStraight(const Axis& axis) {
    for (std::size_t i = 0; i < axis.first.size(); ++i)
        if (axis.Taps(int(i)) != 1 || axis.first[i] != axis.first[0] + int(i))
            return false;
    return true;
}

// Where the source rows lie: decoded in memory, or in a plain picture's file.
struct Source {
    std::variant<const PixelRows*, const PlainPicture*> rows;
    int width, height;
};

// Each source row alone, as rows of their own. A file's rows are read some
// 64 KiB at a time, from the first one asked for on: the rows a drawing
// thread asks for only grow.
class SourceRows {
public:
    explicit SourceRows(const Source& source) : source_(source) {}

    // Null when the file no longer holds the row.
    const PixelRows* Row(int y) {
        return std::visit([this, y](const auto* rows) { return RowOf(*rows, y); }, source_.rows);
    }

private:
    static constexpr std::size_t kWindowBytes = 64 << 10;

    const PixelRows* RowOf(const PixelRows& rows, int y) { return At(rows, y); }

    const PixelRows* RowOf(const PlainPicture& file, int y) {
        if (y < first_ || y >= first_ + window_.height) {
            int count = std::clamp(int(kWindowBytes / file.rowBytes()), 1, source_.height - y);
            if (!file.Read(y, count, buffer_, &window_))
                return nullptr;
            first_ = y;
        }
        return At(window_, y - first_);
    }

    const PixelRows* At(const PixelRows& rows, int y) {
        row_ = rows;
        row_.data += y * rows.stride;
        row_.height = 1;
        return &row_;
    }

    const Source& source_;
    std::vector<std::uint8_t> buffer_;
    PixelRows window_, row_;
    int first_ = 0;
};

// The plan of one area's fill: the weights of each axis, and whether the
// columns are taken one for one.
struct Fill {
    const Source& picture;
    Rect area;
    Axis columns, rows;
    bool straight;
    int spanFirst, spanLength;  // the source columns the columns draw on
};

Fill PlanFill(const Source& picture, const Rect& area) {
    double scale = std::max(double(area.width) / picture.width, double(area.height) / picture.height);
    Fill fill{
        picture, area, MakeAxis(area.width, picture.width, scale), MakeAxis(area.height, picture.height, scale), false,
        0,       0};
    fill.straight = IsStraight(fill.columns);
    int last = fill.columns.first.back() + fill.columns.Taps(area.width - 1);
    fill.spanFirst = fill.columns.first.front();
    fill.spanLength = last - fill.spanFirst;
    return fill;
}

// Source rows scaled across, each once, and kept while the screen rows
// below still draw on them. Rows are asked for in order, so a row's slot is
// free again once as many later rows have come as a screen row draws on.
class ScaledRows {
public:
    ScaledRows(const Fill& fill, SourceRows& rows, int slots)
        : fill_(fill), rows_(rows), slots_(slots), source_(fill.spanLength), spread_(fill.spanLength),
          scaled_(std::size_t(slots) * fill.area.width), held_(slots, -1) {}

    // Null when the source row cannot be had.
    const std::uint64_t* Row(int row) {
        int slot = row % slots_;
        std::uint64_t* out = scaled_.data() + std::size_t(slot) * fill_.area.width;
        if (held_[slot] != row) {
            if (!Scale(row, out))
                return nullptr;
            held_[slot] = row;
        }
        return out;
    }

private:
    bool Scale(int row, std::uint64_t* out) {
        const PixelRows* in = rows_.Row(row);
        if (in == nullptr)
            return false;
        ConvertRows(*in, fill_.spanFirst, 0, fill_.spanLength, 1, source_.data());
        for (int x = 0; x < fill_.spanLength; ++x)
            spread_[x] = Spread(source_[x]);
        const Axis& columns = fill_.columns;
        for (int x = 0; x < fill_.area.width; ++x) {
            const std::uint64_t* in = spread_.data() + (columns.first[x] - fill_.spanFirst);
            const std::uint32_t* weight = columns.weights.data() + columns.begin[x];
            std::uint64_t sum = 0;
            for (int tap = 0, taps = columns.Taps(x); tap < taps; ++tap)
                sum += in[tap] * weight[tap];
            out[x] = Unweigh(sum);
        }
        return true;
    }

    const Fill& fill_;
    SourceRows& rows_;
    int slots_;
    std::vector<std::uint32_t> source_;
    std::vector<std::uint64_t> spread_, scaled_;
    std::vector<int> held_;
};

int MostTaps(const Axis& axis) {
    int most = 1;
    for (std::size_t i = 0; i + 1 < axis.begin.size(); ++i)
        most = std::max(most, axis.Taps(int(i)));
    return most;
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

// Screen row `y` from the source rows it draws on; false when they cannot
// be had.
bool FillRow(const Fill& fill, SourceRows& source, ScaledRows& scaled, std::vector<std::uint64_t>& sum, int y,
             std::uint32_t* out) {
    const Axis& rows = fill.rows;
    if (rows.Taps(y) == 1 && fill.straight) {
        const PixelRows* in = source.Row(rows.first[y]);
        if (in != nullptr)
            ConvertRows(*in, fill.spanFirst, 0, fill.area.width, 1, out);
        return in != nullptr;
    }
    std::fill(sum.begin(), sum.end(), 0);
    for (int tap = 0; tap < rows.Taps(y); ++tap) {
        const std::uint64_t* in = scaled.Row(rows.first[y] + tap);
        if (in == nullptr)
            return false;
        std::uint64_t weight = rows.weights[rows.begin[y] + tap];
        for (std::size_t x = 0; x < sum.size(); ++x)
            sum[x] += in[x] * weight;
    }
    for (std::size_t x = 0; x < sum.size(); ++x)
        out[x] = Gather(Unweigh(sum[x]));
    return true;
}

// Rows `begin` to `end` of the area: an unscaled picture is copied, a
// scaled one weighs the source rows each screen row draws on.
bool FillRows(const Fill& fill, std::uint32_t* canvas, int stride, int begin, int end) {
    SourceRows source(fill.picture);
    ScaledRows scaled(fill, source, MostTaps(fill.rows) + 1);
    std::vector<std::uint64_t> sum(fill.area.width);
    for (int y = begin; y < end; ++y) {
        std::uint32_t* out = canvas + std::size_t(fill.area.y + y) * stride + fill.area.x;
        MapForWriting(out, fill.area.width);
        if (!FillRow(fill, source, scaled, sum, y, out))
            return false;
    }
    return true;
}

// The rows are shared out among the processors, which the scaling of a large
// screen keeps busy for tens of milliseconds. Memory short in a drawing
// thread fails its band; in this one, the whole fill.
bool FillFrom(const Source& source, const Rect& area, std::uint32_t* canvas, int stride) try {
    Fill fill = PlanFill(source, area);
    int bands = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(8, area.height));
    return Crew::OfThisProcess().Run(bands, [&fill, canvas, stride, bands](int band) {
        int height = fill.area.height;
        return FillRows(fill, canvas, stride, height * band / bands, height * (band + 1) / bands);
    });
} catch (const std::bad_alloc&) {
    return false;
}

}  // namespace

bool Draw(const PixelRows& picture, const Rect& area, std::uint32_t* canvas, int stride) {
    return FillFrom({&picture, picture.width, picture.height}, area, canvas, stride);
}

bool Draw(const PlainPicture& picture, const Rect& area, std::uint32_t* canvas, int stride) {
    return FillFrom({&picture, picture.width(), picture.height()}, area, canvas, stride);
}

}  // namespace fill

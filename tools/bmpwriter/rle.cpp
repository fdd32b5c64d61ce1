/*
 * Compresses rows of indices or colours into run, absolute and delta records. At each position the
 * row encoder measures what lies ahead and tries the choices in a fixed order: skipped pixels, a
 * repeated run, a literal stretch, then a single pixel. No record crosses a row's end, and each
 * row is closed by its own marker.
 */
#include "rle.h"

#include <algorithm>

namespace bmpwriter {
namespace {

// Counts are stored in one byte.
constexpr std::size_t kMaxRun = 255;
// Absolute records shorter than this cannot be written; such pixels go out
// as runs of one.
constexpr std::size_t kMinAbsolute = 3;

// Returns 0 when the pixel at `at` is skipped, since even the first pixel is tested.
std::size_t RunLength(const IndexRow& row, std::size_t at) {
    std::size_t end = at;
    while (end < row.indices.size() && end - at < kMaxRun && !row.skipped[end] && row.indices[end] == row.indices[at])
        ++end;
    return end - at;
}

std::size_t SkippedLength(const IndexRow& row, std::size_t at) {
    std::size_t end = at;
    while (end < row.indices.size() && row.skipped[end])
        ++end;
    return end - at;
}

// Pixels up to the next run of two or more, or the next skipped pixel.
std::size_t LiteralLength(const IndexRow& row, std::size_t at) {
    std::size_t end = at;
    while (end < row.indices.size() && end - at < kMaxRun && !row.skipped[end] && RunLength(row, end) < 2)
        ++end;
    return end - at;
}

void PutColour(Bytes& out, std::uint32_t colour) {
    out.insert(out.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                           static_cast<std::uint8_t>(colour >> 16)});
}

// At 4 bits the index fills both halves of the byte, so index 5 is written as 0x55.
void PutRun(Bytes& out, std::size_t count, std::uint32_t index, int bitsPerIndex) {
    out.push_back(static_cast<std::uint8_t>(count));
    if (bitsPerIndex == 24)
        return PutColour(out, index);
    out.push_back(static_cast<std::uint8_t>(bitsPerIndex == 4 ? index << 4 | index : index));
}

// At 4 bits two indices share a byte, the first in the high half: 1, 2, 3 become 00 03 12 30.
void PutAbsolute(Bytes& out, const IndexRow& row, std::size_t at, std::size_t count, int bitsPerIndex) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(count));
    std::size_t start = out.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t index = row.indices[at + i];
        if (bitsPerIndex == 24)
            PutColour(out, index);
        else if (bitsPerIndex == 8)
            out.push_back(static_cast<std::uint8_t>(index));
        else if (i % 2 == 0)
            out.push_back(static_cast<std::uint8_t>(index << 4));
        else
            out.back() |= static_cast<std::uint8_t>(index);
    }
    // The data must fill an even number of bytes, counted from after the two-byte head; five 4-bit
    // indices take three bytes and one of padding.
    if ((out.size() - start) % 2)
        out.push_back(0);
}

// Moves right only, the last byte being the row offset. A gap of 300 becomes steps of 255 and 45.
void PutDelta(Bytes& out, std::size_t count) {
    while (count > 0) {
        std::size_t step = std::min(count, kMaxRun);
        out.insert(out.end(), {0, 2, static_cast<std::uint8_t>(step), 0});
        count -= step;
    }
}

void EncodeRow(Bytes& out, const IndexRow& row, int bitsPerIndex) {
    std::size_t at = 0;
    while (at < row.indices.size()) {
        // Must come first: the branches below rely on `at` being a pixel that is written, which
        // makes a run at least 1 long.
        if (std::size_t skip = SkippedLength(row, at)) {
            if (at + skip == row.indices.size())
                return;  // end-of-line covers it
            PutDelta(out, skip);
            at += skip;
        } else if (std::size_t run = RunLength(row, at); run >= 2) {
            PutRun(out, run, row.indices[at], bitsPerIndex);
            at += run;
        } else if (std::size_t literal = LiteralLength(row, at); literal >= kMinAbsolute) {
            PutAbsolute(out, row, at, literal, bitsPerIndex);
            at += literal;
        } else {
            PutRun(out, 1, row.indices[at], bitsPerIndex);
            at += 1;
        }
    }
}

}  // namespace

Bytes EncodeRle(const std::vector<IndexRow>& rows, int bitsPerIndex) {
    Bytes out;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        EncodeRow(out, rows[y], bitsPerIndex);
        // The last row gets end-of-bitmap instead of end-of-line, not both. With no rows the
        // result is empty.
        out.insert(out.end(), {0, static_cast<std::uint8_t>(y + 1 == rows.size() ? 1 : 0)});
    }
    return out;
}

}  // namespace bmpwriter

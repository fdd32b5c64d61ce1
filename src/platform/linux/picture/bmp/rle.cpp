/*
 * Replays a stream of run-length records onto a canvas that keeps the drawing position. DecodeRle
 * draws runs itself and hands records that start with 0 to Escape, which ends a line, moves, draws
 * literal pixels or stops. The decoder checks that a record's bytes are there before the canvas
 * reads them, and the canvas clips what passes the right edge. RleStreamComplete steps through the
 * same records but counts rows alone, so the two must agree on record lengths.
 */
#include "rle.h"

#include <algorithm>
#include <cstring>

#include "byte_reader.h"

namespace {

// Bytes that a literal run of `count` pixels takes, before its pad to 16 bits.
std::size_t LiteralBytes(BmpCoding coding, std::size_t count) {
    if (coding == BmpCoding::kRle24)
        return 3 * count;
    // RLE4 packs two pixels to a byte, so 5 pixels take 3 bytes.
    return coding == BmpCoding::kRle8 ? count : (count + 1) / 2;
}

// Bytes of a run record after its count: one colour index, or RLE24's three bytes.
std::size_t RunBytes(BmpCoding coding) {
    return coding == BmpCoding::kRle24 ? 3 : 1;
}

std::uint32_t Bgr(ByteSpan bits, std::size_t at) {
    return std::uint32_t(bits[at + 2]) << 16 | std::uint32_t(bits[at + 1]) << 8 | bits[at];
}

class RleCanvas {
public:
    RleCanvas(const BmpLayout& layout, const Palette& palette, std::uint32_t* out)
        : layout_(layout), palette_(palette), out_(out) {
        // Deltas and short lines skip pixels, which would otherwise show what the memory held
        // before.
        std::memset(out, 0, std::size_t(layout.width) * layout.height * sizeof *out);
    }
    bool Done() const { return y_ >= layout_.height; }
    void EndLine() { x_ = 0, ++y_; }
    // Deltas are unsigned, so they go right and up the picture. Holding x at the width keeps
    // Fill's count from going negative; y may pass the top, and Done then stops the loop before
    // anything is drawn.
    void Move(int dx, int dy) { x_ = std::min(x_ + dx, layout_.width), y_ += dy; }

    // A run of one colour: RLE4 alternates between the byte's two indices.
    void Run(ByteSpan bits, std::size_t at, int count) {
        if (layout_.coding == BmpCoding::kRle24)
            return Fill(count, [&](int) { return Bgr(bits, at); });
        std::uint8_t byte = bits[at];
        if (layout_.coding == BmpCoding::kRle8)
            return Fill(count, [&](int) { return palette_[byte]; });
        // Byte 0x12 with a count of 3 gives indices 1, 2, 1.
        Fill(count, [&](int i) { return palette_[i % 2 ? byte & 0xF : byte >> 4]; });
    }

    void Literal(ByteSpan bits, std::size_t at, int count) {
        if (layout_.coding == BmpCoding::kRle24)
            return Fill(count, [&](int i) { return Bgr(bits, at + 3 * i); });
        if (layout_.coding == BmpCoding::kRle8)
            return Fill(count, [&](int i) { return palette_[bits[at + i]]; });
        Fill(count, [&](int i) {
            std::uint8_t byte = bits[at + i / 2];
            return palette_[i % 2 ? byte & 0xF : byte >> 4];
        });
    }

private:
    template <typename ColourAt>
    void Fill(int count, ColourAt colourAt) {
        // Runs do not wrap: at x = 8 of 10, a run of 5 draws 2 pixels, and later ones draw none
        // until the line ends or a delta moves up and the line changes.
        int drawn = std::min(count, layout_.width - x_);
        std::uint32_t* row = out_ + std::size_t(layout_.height - 1 - y_) * layout_.width + x_;
        for (int i = 0; i < drawn; ++i)
            row[i] = colourAt(i);
        x_ += drawn;
    }

    const BmpLayout& layout_;
    const Palette& palette_;
    std::uint32_t* out_;
    int x_ = 0;
    int y_ = 0;
};

// One escape record (a first byte of 0); false at the end of the bitmap or
// when the bytes run out.
bool Escape(ByteSpan bits, std::size_t* at, BmpCoding coding, RleCanvas* canvas, bool* truncated) {
    // The caller has checked that these two bytes are there.
    std::uint8_t code = bits[*at + 1];
    *at += 2;
    if (code == 0)
        canvas->EndLine();
    if (code == 1)
        return false;
    if (code == 2) {
        // The flag tells the caller a cut stream from an end mark, as both return false.
        if ((*truncated = !Fits(bits, *at, 2)))
            return false;
        canvas->Move(bits[*at], bits[*at + 1]);
        *at += 2;
    } else if (code > 2) {
        // Records have even lengths: five RLE4 pixels take 3 bytes and one of padding.
        std::size_t bytes = LiteralBytes(coding, code);
        if ((*truncated = !Fits(bits, *at, bytes)))
            return false;
        canvas->Literal(bits, *at, code);
        *at += bytes + bytes % 2;
    }
    return true;
}

}  // namespace

bool RleStreamComplete(ByteSpan bits, const BmpLayout& layout) {
    std::size_t at = 0;
    std::int64_t row = 0;
    while (row < layout.height) {
        if (!Fits(bits, at, 2))
            return false;
        std::uint8_t count = bits[at], code = bits[at + 1];
        if (count != 0) {
            // This may step past the end; the row is unchanged, so the check at the top of the
            // loop then refuses the stream.
            at += 1 + RunBytes(layout.coding);
            continue;
        }
        at += 2;
        if (code == 0)
            ++row;
        if (code == 1)
            return true;
        // A delta cut short adds no rows but still moves on, so the next check fails.
        if (code == 2)
            row += Fits(bits, at, 2) ? bits[at + 1] : 0, at += 2;
        if (code > 2)
            at += LiteralBytes(layout.coding, code) + LiteralBytes(layout.coding, code) % 2;
    }
    return true;
}

bool DecodeRle(ByteSpan bits, const BmpLayout& layout, const Palette& palette, std::uint32_t* out) {
    RleCanvas canvas(layout, palette, out);
    std::size_t at = 0;
    bool truncated = false;
    while (!canvas.Done()) {
        if (!Fits(bits, at, 2))
            return false;
        std::uint8_t count = bits[at];
        if (count == 0) {
            if (!Escape(bits, &at, layout.coding, &canvas, &truncated))
                return !truncated;
            continue;
        }
        // Two bytes are known to be there, but an RLE24 run takes four.
        if (!Fits(bits, at + 1, RunBytes(layout.coding)))
            return false;
        canvas.Run(bits, at + 1, count);
        at += 1 + RunBytes(layout.coding);
    }
    return true;
}

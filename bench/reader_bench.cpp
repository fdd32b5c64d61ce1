// Our own BMP reader against gdk-pixbuf's, variant by variant, at 1080p and
// 4K: whether each reads the picture exactly (against the pixels the writer
// put in), and how long it takes to decode and convert the rows to
// 0x00RRGGBB, in this process. Run by hand: build/kelvane-reader-bench
// [name filter].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp/decode.h"
#include "bmp/pixbuf_decoder.h"
#include "variants.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};

// A time of 0 goes with "refused" and is printed as a dash.
struct Result {
    std::string verdict = "refused";  // else "exact", or "off N": N the largest error of a channel
    double ms = 0;
};

using Reader = bool (*)(ByteSpan file, int width, int height, const RowsSink& sink);

// This wrapper and the next give both readers one signature, so that Measure treats them alike.
bool OwnReader(ByteSpan file, int width, int height, const RowsSink& sink) {
    return DecodePicture(file, width, height, sink);
}

bool Pixbuf(ByteSpan file, int width, int height, const RowsSink& sink) {
    return DecodeWithPixbuf(file, "bmp", width, height, sink);
}

// Compares blue, green and red one by one and ignores the top byte: 0x102030 against 0x102233
// differs by 0, 2 and 3, so the result is 3. `got` must hold at least as many pixels as `want`.
int LargestError(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want) {
    int largest = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(int(got[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF)));
    return largest;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The output is allocated before the clock starts, while the sink converts the rows inside the
// reader's call, so a time covers decoding and conversion but not this allocation.
Result Measure(Reader reader, const std::vector<std::uint8_t>& file, const bmpwriter::Image& expected, int tolerance) {
    std::vector<std::uint32_t> out(expected.pixels.size());
    RowsSink sink = [&](const PixelRows& rows) {
        // `out` has room for exactly the expected size, so rows of another size must be turned
        // away before they are converted into it.
        if (rows.width != expected.width || rows.height != expected.height)
            return false;
        ConvertRows(rows, 0, 0, rows.width, rows.height, out.data());
        return true;
    };
    Result result;
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        // A refusal in any run drops the times taken so far and leaves the verdict at "refused".
        if (!reader(file, expected.width, expected.height, sink))
            return result;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Each run overwrites `out`, so the verdict rests on the last one. With a tolerance of 1, an
    // error of 1 still reads "exact" and an error of 2 reads "off 2".
    int error = LargestError(out, expected.pixels);
    result.verdict = error <= tolerance ? "exact" : "off " + std::to_string(error);
    result.ms = Median(times);
    return result;
}

void PrintCell(const Result& result) {
    if (result.ms > 0)
        std::printf(" %7.1f", result.ms);
    else
        std::printf(" %7s", "-");
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter = argc > 1 ? argv[1] : "";
    std::printf("%-30s | %-7s %7s %7s | %-7s %7s %7s\n", "variant", "own", "1080p", "4K", "pixbuf", "1080p", "4K");
    int ownExact = 0, pixbufExact = 0, variants = 0;
    for (const Variant& variant : AllVariants()) {
        if (variant.name.find(filter) == std::string::npos)
            continue;
        Result own[2], pixbuf[2];
        for (int s = 0; s < 2; ++s) {
            // A copy for each size, because a format that embeds another picture has to be wrapped
            // again for this width and height.
            bmpwriter::Format format = variant.format;
            if (!format.embedded.empty())
                format = Wrapping(format, kSizes[s].width, kSizes[s].height);
            bmpwriter::Image image = PatternFor(format, kSizes[s].width, kSizes[s].height);
            std::vector<std::uint8_t> file = bmpwriter::WriteBmp(image, format);
            // The readers are judged by what the format can hold of the pattern, not by the
            // pattern itself.
            bmpwriter::Image expected = bmpwriter::ExpectedPixels(image, format);
            own[s] = Measure(OwnReader, file, expected, variant.tolerance);
            pixbuf[s] = Measure(Pixbuf, file, expected, variant.tolerance);
        }
        std::printf("%-30s | %-7s", variant.name.c_str(), own[1].verdict.c_str());
        PrintCell(own[0]), PrintCell(own[1]);
        std::printf(" | %-7s", pixbuf[1].verdict.c_str());
        PrintCell(pixbuf[0]), PrintCell(pixbuf[1]);
        std::printf("\n");
        ++variants;
        // Adds 1 only if both sizes were exact, so a variant whose printed 4K verdict is "exact"
        // can still be missing from the total.
        ownExact += own[0].verdict == "exact" && own[1].verdict == "exact";
        pixbufExact += pixbuf[0].verdict == "exact" && pixbuf[1].verdict == "exact";
    }
    std::printf(
        "read exactly at both sizes: own %d of %d, gdk-pixbuf %d of %d (times in ms, median of 5; the\n"
        "verdict is at 4K)\n",
        ownExact, variants, pixbufExact, variants);
}

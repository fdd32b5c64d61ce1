#include "desktop/handoff/bmp_file.h"

#include "base/host_calls.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBmpHeaderBytes = 54;
// Rows go out in bands of about this many bytes: few calls, little memory.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = host::calls.write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// A stored row's bytes: three a pixel, padded to a multiple of four.
std::size_t PlainBmpRowBytes(int width) {
    return (std::size_t(width) * 3 + 3) & ~std::size_t{3};
}

// The file and information headers of such a file of `width` x `height`.
std::vector<std::uint8_t> PlainBmpHeader(int width, int height) {
    std::size_t pixelBytes = PlainBmpRowBytes(width) * std::size_t(height);
    std::vector<std::uint8_t> header(kBmpHeaderBytes, 0);
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(&header[2], std::uint32_t(kBmpHeaderBytes + pixelBytes));
    PutLe32(&header[10], kBmpHeaderBytes);
    PutLe32(&header[14], 40);
    PutLe32(&header[18], std::uint32_t(width));
    PutLe32(&header[22], std::uint32_t(height));  // positive: bottom-up
    header[26] = 1;                               // planes
    header[28] = 24;                              // bits per pixel
    PutLe32(&header[34], std::uint32_t(pixelBytes));
    return header;
}

// Row `y` (top-down) of `rows` as the file stores it: B, G, R, padded;
// `out` has room for PlainBmpRowBytes.
void PlainBmpRow(const PixelRows& rows, int y, std::uint8_t* out) {
    const std::uint8_t* source = rows.data + y * rows.stride;
    std::size_t used = std::size_t(rows.width) * 3;
    if (rows.channels == 3 && rows.bgr) {
        std::memcpy(out, source, used);
    } else {
        int blue = rows.bgr ? 0 : 2, red = rows.bgr ? 2 : 0;
        for (int x = 0; x < rows.width; ++x, source += rows.channels) {
            out[3 * x] = source[blue];
            out[3 * x + 1] = source[1];
            out[3 * x + 2] = source[red];
        }
    }
    std::memset(out + used, 0, PlainBmpRowBytes(rows.width) - used);
}

}  // namespace

bool WritePlainBmp(int fd, const PixelRows& rows) {
    std::vector<std::uint8_t> header = PlainBmpHeader(rows.width, rows.height);
    if (!WriteAll(fd, header.data(), header.size()))
        return false;
    std::size_t rowBytes = PlainBmpRowBytes(rows.width);
    int bandRows = int(std::max<std::size_t>(1, kBandBytes / rowBytes));
    std::vector<std::uint8_t> band(rowBytes * std::size_t(bandRows));
    for (int bottom = rows.height - 1; bottom >= 0; bottom -= bandRows) {
        int count = std::min(bandRows, bottom + 1);
        for (int i = 0; i < count; ++i)
            PlainBmpRow(rows, bottom - i, band.data() + rowBytes * std::size_t(i));
        if (!WriteAll(fd, band.data(), rowBytes * std::size_t(count)))
            return false;
    }
    return true;
}

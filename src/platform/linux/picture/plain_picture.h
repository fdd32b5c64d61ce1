// A picture whose rows lie in its file as they are shown (uncompressed
// 24-bit, or 32-bit of 8-bit channels), read in the process that shows it,
// with no decoding child: the headers by the same reader the child runs, the
// rows with pread, a few at a time. The file is never mapped here, so one cut
// short while it is read fails a read instead of faulting the process.
#pragma once

#include <cstddef>
#include <vector>

#include "bmp/bmp_layout.h"
#include "bmp/pixel_rows.h"

class PlainPicture {
public:
    // Takes the open file `fd` when it holds such a picture whole; false for
    // any other, which the decoding child takes. The file stays the
    // caller's, open for as long as this is read.
    bool Open(int fd);

    int width() const { return layout_.width; }
    int height() const { return layout_.height; }
    // Bytes of one row in the file, padding included.
    std::size_t rowBytes() const { return BmpRowBytes(layout_); }

    // Reads `count` rows from row `first` (counted from the top) into
    // `buffer` and points `rows` at them, its top row being `first`. False
    // when the file no longer holds them: it was cut short since it was
    // opened. Callable from several threads at once.
    bool Read(int first, int count, std::vector<std::uint8_t>& buffer, PixelRows* rows) const;

private:
    int fd_ = -1;
    BmpLayout layout_;
};

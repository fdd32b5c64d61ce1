#include "desktop/handoff/handoff.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "change_report.h"
#include "desktop/handoff/bmp_file.h"
#include "desktop/handoff/names.h"
#include "desktop/handoff/state_folder.h"
#include "fill/fill.h"
#include "picture/bmp/large_buffers.h"
#include "picture/picture.h"

namespace {

// Of a bitmap array for a screen of unknown size, the largest member.
constexpr ScreenSize kUnknownScreen = {16384, 16384};

// In the decoding child: the fill is drawn there as for the X root. A
// picture of the screen's size is its own fill.
bool WriteFilled(int fd, const PixelRows& rows, const ScreenSize& screen) {
    if (rows.width == screen.width && rows.height == screen.height)
        return WritePlainBmp(fd, rows);
    std::size_t count = std::size_t(screen.width) * std::size_t(screen.height);
    std::unique_ptr<std::uint32_t[]> canvas(new std::uint32_t[count]);  // every pixel is drawn
    AdviseHugePages(canvas.get(), count * sizeof(std::uint32_t));
    if (!fill::Draw(rows, {0, 0, screen.width, screen.height}, canvas.get(), screen.width))
        return false;
    // 0x00RRGGBB words are B, G, R and a spare byte in memory.
    PixelRows filled{screen.width,
                     screen.height,
                     4,
                     std::ptrdiff_t(screen.width) * 4,
                     reinterpret_cast<const std::uint8_t*>(canvas.get()),
                     true};
    return WritePlainBmp(fd, filled);
}

// The picture decoded into the new file `fd` at `path`, filled to the
// screen when `fill`.
bool WriteDecoded(int fd, const std::string& path, const PictureFile& picture, const ScreenSize& screen, bool fill) {
    bool written = DecodePictureFileInto(picture.fd, screen.width, screen.height, [&](const PixelRows& rows) {
        return fill ? WriteFilled(fd, rows, screen) : WritePlainBmp(fd, rows);
    });
    if (!written && PictureTrouble().empty())
        NoteChangeFailure("writing " + path + " failed (is the disk full?)");
    else if (!written)
        NoteChangeFailure("the picture \"" + picture.hostPath + "\" cannot be read: " + PictureTrouble());
    return written;
}

}  // namespace

bool ShowHandedOff(const PictureFile& picture, std::optional<ScreenSize> screen, HandOffSize size, ShowFile show) {
    bool fill = size == HandOffSize::Screen && screen.has_value();
    ScreenSize decodeFor = screen.value_or(kUnknownScreen);
    auto write = [&](int fd, const std::string& path) { return WriteDecoded(fd, path, picture, decodeFor, fill); };
    StateFolder folder;
    return OpenStateFolder(&folder) && ShowUnderOtherName(folder, write, show);
}

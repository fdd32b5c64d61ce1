#include "decoded_picture.h"

#include "bmp/picture_limits.h"
#include "picture.h"
#include "base/unique_fd.h"

#include <sys/mman.h>

namespace {

// Memory the decoding child shares with us: the size of the picture it
// stores, then its pixels, with room for the largest. Only what the child
// writes takes pages.
class SharedPicture {
public:
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;
    SharedPicture() {
        void* data = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (data != MAP_FAILED)
            words_ = static_cast<std::uint32_t*>(data);
    }
    ~SharedPicture() {
        if (words_)
            munmap(words_, kBytes);
    }
    bool Mapped() const { return words_ != nullptr; }

    // In the child, with rows already checked.
    bool Store(const PixelRows& rows) {
        words_[0] = static_cast<std::uint32_t>(rows.width);
        words_[1] = static_cast<std::uint32_t>(rows.height);
        ConvertRows(rows, 0, 0, rows.width, rows.height, words_ + kSizeWords);
        return true;
    }

    // What the child stored, if it is a picture of an allowed size.
    bool Load(Picture* out) const {
        std::uint32_t width = words_[0], height = words_[1];
        if (!PictureSizeAllowed(width, height))
            return false;
        const std::uint32_t* pixels = words_ + kSizeWords;
        out->pixels.assign(pixels, pixels + std::size_t{width} * height);
        out->width = static_cast<int>(width);
        out->height = static_cast<int>(height);
        return true;
    }

private:
    static constexpr std::size_t kSizeWords = 2;
    static constexpr std::size_t kBytes = kSizeWords * sizeof(std::uint32_t) + kMaxPictureBytes;
    std::uint32_t* words_ = nullptr;
};

}  // namespace

bool DecodePictureFile(const char* hostPath, int screenWidth, int screenHeight, Picture* out) {
    SharedPicture shared;
    UniqueFd file(OpenPictureFile(hostPath));
    return shared.Mapped() && file.Valid() &&
           DecodePictureFileInto(file.Get(), screenWidth, screenHeight,
                                 [&shared](const PixelRows& rows) { return shared.Store(rows); }) &&
           shared.Load(out);
}

bool DecodePictureBytes(ByteSpan file, int screenWidth, int screenHeight, Picture* out) {
    Picture decoded;
    RowsSink sink = [&decoded](const PixelRows& rows) {
        decoded.width = rows.width;
        decoded.height = rows.height;
        decoded.pixels.resize(static_cast<std::size_t>(rows.width) * rows.height);
        ConvertRows(rows, 0, 0, rows.width, rows.height, decoded.pixels.data());
        return true;
    };
    if (!DecodePicture(file, screenWidth, screenHeight, sink))
        return false;
    *out = std::move(decoded);
    return true;
}

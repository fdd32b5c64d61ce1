#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "decode_buffer.h"
#include "isolation.h"
#include "picture_limits.h"
#include "picture.h"
#include "unique_fd.h"

namespace {

// What decoding may add to the child: gdk-pixbuf's picture of a wrapped JPEG
// or PNG at the largest size, the copy of the file that taking an array
// member makes, and the libraries and the threads of the sink. Our own
// reader decodes into SharedDecodeBuffer(), mapped here before the fork.
constexpr std::size_t kLibraryMemory = std::size_t{64} << 20;
constexpr int kCpuSeconds = 2;
constexpr int kWallMilliseconds = 3000;

class MappedFile {
public:
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile() = default;
    ~MappedFile() {
        if (data_) munmap(data_, size_);
    }

    // Maps a regular file that is not empty; a link to one is the user's own
    // choice and is followed, as the folder's search follows it. Anything else
    // at `path` (a FIFO, a device, a directory) is never opened for reading;
    // O_NONBLOCK and the second look keep it so if the entry is swapped in
    // between.
    bool Map(const char* path) {
        struct stat entry {};
        if (stat(path, &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
        UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.Valid() || fstat(fd.Get(), &entry) != 0 || !S_ISREG(entry.st_mode) || entry.st_size <= 0)
            return false;
        void* data = mmap(nullptr, static_cast<std::size_t>(entry.st_size), PROT_READ, MAP_PRIVATE, fd.Get(), 0);
        if (data == MAP_FAILED) return false;
        data_ = data;
        size_ = static_cast<std::size_t>(entry.st_size);
        return true;
    }

    // Read by the decoding child only: a file cut short under the mapping
    // faults there, not here.
    ByteSpan Bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// Memory the decoding child shares with us: the size of the picture it
// stores, then its pixels, with room for the largest. Only what the child
// writes takes pages.
class SharedPicture {
public:
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;
    SharedPicture() {
        void* data = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (data != MAP_FAILED) words_ = static_cast<std::uint32_t*>(data);
    }
    ~SharedPicture() {
        if (words_) munmap(words_, kBytes);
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
        if (!PictureSizeAllowed(width, height)) return false;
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

bool DecodePictureFileInto(const char* hostPath, int screenWidth, int screenHeight, const RowsSink& sink) {
    MappedFile file;
    if (!file.Map(hostPath) || !SharedDecodeBuffer()) return false;
    IsolationLimits limits{kMaxPictureBytes + 2 * file.Bytes().size() + kLibraryMemory, kCpuSeconds,
                           kWallMilliseconds};
    return DecodeIsolated(file.Bytes(), screenWidth, screenHeight, DecodePicture, limits, sink);
}

bool DecodePictureFile(const char* hostPath, int screenWidth, int screenHeight, Picture* out) {
    SharedPicture shared;
    return shared.Mapped() &&
           DecodePictureFileInto(hostPath, screenWidth, screenHeight,
                                 [&shared](const PixelRows& rows) { return shared.Store(rows); }) &&
           shared.Load(out);
}

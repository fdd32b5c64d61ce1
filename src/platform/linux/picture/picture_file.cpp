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

}  // namespace

bool DecodePictureFileInto(const char* hostPath, int screenWidth, int screenHeight, const RowsSink& sink) {
    MappedFile file;
    if (!file.Map(hostPath)) return false;
    SharedDecodeBuffer();  // made before the fork, so that every child reaches the same one
    IsolationLimits limits{kMaxPictureBytes + 2 * file.Bytes().size() + kLibraryMemory, kCpuSeconds,
                           kWallMilliseconds};
    return DecodeIsolated(file.Bytes(), screenWidth, screenHeight, DecodePicture, limits, sink);
}

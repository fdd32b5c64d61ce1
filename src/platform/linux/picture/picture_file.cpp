#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bmp/decode_buffer.h"
#include "base/host_calls.h"
#include "isolation.h"
#include "bmp/picture_limits.h"
#include "picture.h"
#include "plain_picture.h"
#include "base/unique_fd.h"

namespace {

// What decoding may add to the child: gdk-pixbuf's picture of a wrapped JPEG
// or PNG at the largest size, the copy of the file that taking an array
// member makes, and the libraries and the threads of the sink. Our own
// reader decodes into SharedDecodeBuffer(), mapped here before the fork.
constexpr std::size_t kLibraryMemory = std::size_t{64} << 20;
constexpr int kCpuSeconds = 2;
constexpr int kWallMilliseconds = 3000;

thread_local std::string trouble;

// The size of the open file `fd` when it is a regular file that is not
// empty; 0 for anything else, with the reason in `trouble`.
off_t PictureSize(int fd) {
    trouble.clear();
    struct stat entry {};
    if (host::calls.fstat(fd, &entry) != 0) {
        trouble = std::strerror(errno);
        return 0;
    }
    if (!S_ISREG(entry.st_mode) || entry.st_size <= 0) {
        trouble = S_ISREG(entry.st_mode) ? "the file is empty" : "not a regular file";
        return 0;
    }
    return entry.st_size;
}

// The few words for a decode that failed; a file that does not begin as
// a BMP or a bitmap array does is told from one whose inside is at fault.
std::string TroubleOf(DecodeEnd end, bool bmpMark) {
    switch (end) {
        case DecodeEnd::Refused:
            return bmpMark ? "a BMP that Kelvane cannot read (damaged, or of a kind it does not read)"
                           : "not a BMP file";
        case DecodeEnd::TooSlow: return "decoding it took too long";
        case DecodeEnd::Died: return "its decoder crashed";
        case DecodeEnd::NotStarted: return std::string("no process to decode it (") + std::strerror(errno) + ")";
        case DecodeEnd::Taken:
        case DecodeEnd::SinkGaveUp: break;
    }
    return "";
}

// All `count` bytes at `offset`; false at the file's end.
bool ReadWhole(int fd, std::uint8_t* out, std::size_t count, off_t offset) {
    while (count > 0) {
        ssize_t got = host::calls.pread(fd, out, count, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        count -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

class MappedFile {
public:
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile() = default;
    ~MappedFile() {
        if (data_)
            munmap(data_, size_);
    }

    // Maps the open file `fd` when it is a picture file.
    bool Map(int fd) {
        off_t size = PictureSize(fd);
        if (size <= 0)
            return false;
        char mark[2] = {};
        bmpMark_ = ReadWhole(fd, reinterpret_cast<std::uint8_t*>(mark), sizeof mark, 0) && mark[0] == 'B' &&
                   (mark[1] == 'M' || mark[1] == 'A');
        void* data = host::calls.mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            trouble = std::strerror(errno);
            return false;
        }
        data_ = data;
        size_ = static_cast<std::size_t>(size);
        return true;
    }

    // Read by the decoding child only: a file cut short under the mapping
    // faults there, not here.
    ByteSpan Bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }
    // Whether it begins as a BMP file or a bitmap array does.
    bool BmpMark() const { return bmpMark_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool bmpMark_ = false;
};

}  // namespace

bool DecodePictureFileInto(int fd, int screenWidth, int screenHeight, const RowsSink& sink) {
    MappedFile file;
    if (!file.Map(fd))
        return false;
    SharedDecodeBuffer();  // made before the fork, so that every child reaches the same one
    IsolationLimits limits{kMaxPictureBytes + 2 * file.Bytes().size() + kLibraryMemory, kCpuSeconds, kWallMilliseconds};
    DecodeEnd end = DecodeEnd::NotStarted;
    bool taken = DecodeIsolated(file.Bytes(), screenWidth, screenHeight, DecodePicture, limits, sink, &end);
    trouble = TroubleOf(end, file.BmpMark());
    return taken;
}

const std::string& PictureTrouble() {
    return trouble;
}

// A link to a regular file is the user's own choice and is followed, as
// the folder's search follows it. Anything else at `hostPath` (a FIFO, a
// device, a directory) is never opened for reading; O_NONBLOCK and the
// second look keep it so if the entry is swapped in between.
int OpenPictureFile(const char* hostPath) {
    trouble.clear();
    struct stat entry {};
    bool found = host::calls.stat(hostPath, &entry) == 0;
    UniqueFd fd(found && S_ISREG(entry.st_mode)
                    ? host::calls.open(hostPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                    : -1);
    if (!fd.Valid() || host::calls.fstat(fd.Get(), &entry) != 0) {
        trouble = found && !S_ISREG(entry.st_mode) ? "not a regular file" : std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(entry.st_mode)) {
        trouble = "not a regular file";
        return -1;
    }
    return fd.Release();
}

bool IsPictureFile(int fd) {
    return PictureSize(fd) > 0;
}

bool PlainPicture::Open(int fd) {
    auto fileSize = static_cast<std::uint64_t>(PictureSize(fd));
    std::uint8_t head[kPlainHeadSize];
    std::size_t headSize = fileSize < sizeof head ? static_cast<std::size_t>(fileSize) : sizeof head;
    if (fileSize == 0 || !ReadWhole(fd, head, headSize, 0) || !ReadPlainBmpLayout({head, headSize}, fileSize, &layout_))
        return false;
    fd_ = fd;
    return true;
}

// Bottom-up rows read as one run from the lowest of them; the top one is
// then the last in the buffer.
bool PlainPicture::Read(int first, int count, std::vector<std::uint8_t>& buffer, PixelRows* rows) const {
    if (first < 0 || count <= 0 || first + count > layout_.height)
        return false;
    auto rowBytes = static_cast<std::ptrdiff_t>(BmpRowBytes(layout_));
    int stored = layout_.topDown ? first : layout_.height - first - count;
    buffer.resize(static_cast<std::size_t>(rowBytes) * count);
    off_t at = static_cast<off_t>(layout_.bitsOffset) + static_cast<off_t>(stored) * rowBytes;
    if (!ReadWhole(fd_, buffer.data(), buffer.size(), at))
        return false;
    std::ptrdiff_t top = layout_.topDown ? 0 : rowBytes * (count - 1);
    *rows = {layout_.width,       count, layout_.bitsPerPixel / 8, layout_.topDown ? rowBytes : -rowBytes,
             buffer.data() + top, true};
    return true;
}

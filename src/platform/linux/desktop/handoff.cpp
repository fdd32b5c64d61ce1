#include "desktop/handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "change_report.h"
#include "desktop/bmp_file.h"
#include "desktop/state_folder.h"
#include "desktop/x11/fill.h"
#include "desktop/x11/root.h"
#include "picture/large_buffers.h"
#include "picture/picture.h"

namespace {

constexpr const char* kNames[] = {"background-1.bmp", "background-2.bmp"};
constexpr const char* kPartial = "background.partial";
// Of a bitmap array for a screen of unknown size, the largest member.
constexpr int kUnknownSide = 16384;

// Which of the names the desktop shows, as far as we know: learnt from the
// folder at the first change, then kept; -1 for neither.
std::optional<int> Shown;

enum class Entry { Missing, Ours, Stranger };

// Ours: a plain file of our user with no other name. A link, or a hard link
// to a file elsewhere, was not made by us.
Entry Look(int folder, const char* name, struct stat* info) {
    if (fstatat(folder, name, info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Entry::Missing : Entry::Stranger;
    bool ours = S_ISREG(info->st_mode) && info->st_uid == geteuid() && info->st_nlink == 1;
    return ours ? Entry::Ours : Entry::Stranger;
}

bool Older(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec < b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

// A file left by an earlier run is the background it set; of two, the newer
// (the change that wrote it died before removing the other).
int ShownOnDisk(const Entry entries[2], const struct stat info[2]) {
    if (entries[0] == Entry::Ours && entries[1] == Entry::Ours)
        return Older(info[0], info[1]) ? 1 : 0;
    return entries[0] == Entry::Ours ? 0 : entries[1] == Entry::Ours ? 1 : -1;
}

void NoteStranger(const std::string& folder, const char* name) {
    NoteChangeFailure(folder + "/" + name + " is not a plain file of Kelvane's; it is left alone");
}

// The name the desktop does not show.
bool ChooseName(const StateFolder& state, int* chosen) {
    int folder = state.fd.Get();
    struct stat info[2] {};
    Entry entries[2] = {Look(folder, kNames[0], &info[0]), Look(folder, kNames[1], &info[1])};
    for (int i = 0; i < 2; ++i) {
        if (entries[i] == Entry::Stranger) {
            NoteStranger(state.path, kNames[i]);
            return false;
        }
    }
    if (!Shown)
        Shown = ShownOnDisk(entries, info);
    *chosen = *Shown == 0 ? 1 : 0;
    return true;
}

bool RemoveIfOurs(int folder, const char* name) {
    struct stat info {};
    Entry entry = Look(folder, name, &info);
    return entry == Entry::Missing || (entry == Entry::Ours && unlinkat(folder, name, 0) == 0);
}

struct Screen {
    int width = kUnknownSide, height = kUnknownSide;
    bool known = false;
};

Screen ScreenNow() {
    Screen screen;
    screen.known = X11LargestMonitorSize(&screen.width, &screen.height);
    if (!screen.known)
        screen = {};
    return screen;
}

// In the decoding child: the fill is drawn there as for the X root. A
// picture of the screen's size is its own fill.
bool WriteFilled(int fd, const PixelRows& rows, const Screen& screen) {
    if (rows.width == screen.width && rows.height == screen.height)
        return WritePlainBmp(fd, rows);
    std::size_t count = std::size_t(screen.width) * std::size_t(screen.height);
    std::unique_ptr<std::uint32_t[]> canvas(new std::uint32_t[count]);  // every pixel is drawn
    AdviseHugePages(canvas.get(), count * sizeof(std::uint32_t));
    x11::FillMonitor(rows, {0, 0, screen.width, screen.height}, canvas.get(), screen.width);
    // 0x00RRGGBB words are B, G, R and a spare byte in memory.
    PixelRows filled{screen.width, screen.height, 4, std::ptrdiff_t(screen.width) * 4,
                     reinterpret_cast<const std::uint8_t*>(canvas.get()), true};
    return WritePlainBmp(fd, filled);
}

// Decodes into a new file under the partial name; a partial file left by a
// process that died is ours to replace.
bool WritePartial(const StateFolder& state, const std::string& hostPath, HandOffSize size) {
    int folder = state.fd.Get();
    if (!RemoveIfOurs(folder, kPartial)) {
        NoteStranger(state.path, kPartial);
        return false;
    }
    UniqueFd file(openat(folder, kPartial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        NoteChangeFailure(state.path + "/" + kPartial + " cannot be made (" + std::strerror(errno) + ")");
        return false;
    }
    Screen screen = ScreenNow();
    bool fill = size == HandOffSize::Screen && screen.known;
    bool written = DecodePictureFileInto(hostPath.c_str(), screen.width, screen.height, [&](const PixelRows& rows) {
        return fill ? WriteFilled(file.Get(), rows, screen) : WritePlainBmp(file.Get(), rows);
    });
    if (!written && PictureTrouble().empty())
        NoteChangeFailure("writing " + state.path + "/" + kPartial + " failed (is the disk full?)");
    else if (!written)
        NoteChangeFailure("the picture \"" + hostPath + "\" cannot be read: " + PictureTrouble());
    if (!written)
        unlinkat(folder, kPartial, 0);
    return written;
}

}  // namespace

bool ShowHandedOff(const std::string& hostPath, HandOffSize size, ShowFile show) {
    StateFolder folder;
    int chosen = 0;
    if (!OpenStateFolder(&folder) || !ChooseName(folder, &chosen) || !WritePartial(folder, hostPath, size))
        return false;
    int fd = folder.fd.Get();
    if (renameat(fd, kPartial, fd, kNames[chosen]) != 0) {
        NoteChangeFailure(folder.path + "/" + kNames[chosen] + " cannot be written (" + std::strerror(errno) + ")");
        unlinkat(fd, kPartial, 0);
        return false;
    }
    if (!show(folder.path + "/" + kNames[chosen]))
        return false;
    Shown = chosen;
    RemoveIfOurs(fd, kNames[1 - chosen]);
    return true;
}

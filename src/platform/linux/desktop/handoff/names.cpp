#include "desktop/handoff/names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/host_calls.h"
#include "change_report.h"

namespace {

constexpr const char* kNames[] = {"background-1.bmp", "background-2.bmp"};
constexpr const char* kPartial = "background.partial";
// Longer than another Kelvane's change takes at most: its decoding, then the
// desktop's own wait.
constexpr auto kLockWait = std::chrono::seconds(15);
constexpr auto kLockPause = std::chrono::milliseconds(5);

enum class Entry { Missing, Ours, Stranger };

// Ours: a plain file of our user with no other name. A link, or a hard link
// to a file elsewhere, was not made by us.
Entry Look(int folder, const char* name, struct stat* info) {
    if (host::calls.fstatat(folder, name, info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Entry::Missing : Entry::Stranger;
    bool ours = S_ISREG(info->st_mode) && info->st_uid == geteuid() && info->st_nlink == 1;
    return ours ? Entry::Ours : Entry::Stranger;
}

bool Older(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec < b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

// A file of a change that failed is dated to the epoch: the desktop may
// never have taken it, so it is not counted as shown.
constexpr timespec kNotShown = {0, 0};

bool Marked(const struct stat& info) {
    return info.st_mtim.tv_sec == kNotShown.tv_sec && info.st_mtim.tv_nsec == kNotShown.tv_nsec;
}

// The file there is the background set last, by this process or another;
// of two, the newer (the change that wrote it died before removing the
// other); -1 for neither.
int ShownOnDisk(const Entry entries[2], const struct stat info[2]) {
    bool candidate[2] = {entries[0] == Entry::Ours && !Marked(info[0]), entries[1] == Entry::Ours && !Marked(info[1])};
    if (candidate[0] && candidate[1])
        return Older(info[0], info[1]) ? 1 : 0;
    return candidate[0] ? 0 : candidate[1] ? 1 : -1;
}

void NoteStranger(const std::string& folder, const char* name) {
    NoteChangeFailure(folder + "/" + name + " is not a plain file of Kelvane's; it is left alone");
}

// The name the desktop does not show.
bool ChooseName(const StateFolder& state, int* chosen) {
    int folder = state.fd.Get();
    struct stat info[2]{};
    Entry entries[2] = {Look(folder, kNames[0], &info[0]), Look(folder, kNames[1], &info[1])};
    for (int i = 0; i < 2; ++i) {
        if (entries[i] == Entry::Stranger) {
            NoteStranger(state.path, kNames[i]);
            return false;
        }
    }
    *chosen = ShownOnDisk(entries, info) == 0 ? 1 : 0;
    return true;
}

// So the next change writes that name again.
void MarkNotShown(int folder, const char* name) {
    const timespec times[2] = {{0, UTIME_OMIT}, kNotShown};
    host::calls.utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
}

// Two Kelvanes in one session (autostart and a terminal) take turns with
// the folder, each change whole. The lock goes with the descriptor, so a
// process that dies never keeps it.
bool LockFolder(const StateFolder& state) {
    int folder = state.fd.Get();
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (host::calls.flock(folder, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            NoteChangeFailure(state.path + " stays locked by another Kelvane");
            return false;
        }
        std::this_thread::sleep_for(kLockPause);
    }
    return true;
}

bool RemoveIfOurs(int folder, const char* name) {
    struct stat info {};
    Entry entry = Look(folder, name, &info);
    return entry == Entry::Missing || (entry == Entry::Ours && host::calls.unlinkat(folder, name, 0) == 0);
}

// The new file under the partial name; a partial file left by a process
// that died is ours to replace. Gone again when it cannot be filled.
bool WritePartial(const StateFolder& state, const WriteNewFile& write) {
    int folder = state.fd.Get();
    if (!RemoveIfOurs(folder, kPartial)) {
        NoteStranger(state.path, kPartial);
        return false;
    }
    UniqueFd file(host::calls.openat(folder, kPartial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        NoteChangeFailure(state.path + "/" + kPartial + " cannot be made (" + std::strerror(errno) + ")");
        return false;
    }
    if (write(file.Get(), state.path + "/" + kPartial))
        return true;
    host::calls.unlinkat(folder, kPartial, 0);
    return false;
}

}  // namespace

bool ShowUnderOtherName(const StateFolder& folder, const WriteNewFile& write, const ShowPath& show) {
    int chosen = 0;
    if (!LockFolder(folder) || !ChooseName(folder, &chosen) || !WritePartial(folder, write))
        return false;
    int fd = folder.fd.Get();
    if (host::calls.renameat(fd, kPartial, fd, kNames[chosen]) != 0) {
        NoteChangeFailure(folder.path + "/" + kNames[chosen] + " cannot be written (" + std::strerror(errno) + ")");
        host::calls.unlinkat(fd, kPartial, 0);
        return false;
    }
    if (!show(folder.path + "/" + kNames[chosen])) {
        MarkNotShown(fd, kNames[chosen]);
        return false;
    }
    RemoveIfOurs(fd, kNames[1 - chosen]);
    return true;
}

// DosFindFirst / DosFindNext / DosFindClose over host folders. A search reads
// its folder once, keeps the matches sorted as an HPFS drive lists them, and
// hands them out one per call.
#include "os2api.h"
#include "base/ascii.h"
#include "base/host_calls.h"
#include "os2path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

struct Match {
    std::string name;
    off_t size;
    off_t allocated;
    time_t modified;
    ULONG attributes;
};

struct Search {
    std::vector<Match> matches;
    std::size_t next = 0;
};

// Slot i holds handle i + FirstHandle; 1 is the system's own handle on OS/2.
constexpr HDIR FirstHandle = 2;
std::vector<std::unique_ptr<Search>> OpenSearches;

// `*` stands for any run of bytes, `?` for one; the rest compare without
// regard to ASCII case. Backtracking only to the last `*` bounds the work by
// name length times pattern length, however many stars there are.
bool MatchesPattern(const char* name, const char* pattern) {
    const char* afterStar = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            afterStar = ++pattern;
            starName = name;
        } else if (*pattern != '\0' && (*pattern == '?' || AsciiLower(*pattern) == AsciiLower(*name))) {
            ++pattern;
            ++name;
        } else if (afterStar != nullptr) {
            pattern = afterStar;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// As HPFS collates: by the upper-case form (so `_` sorts after letters),
// then by bytes, so names that differ only in case keep one order.
bool ListedBefore(const Match& a, const Match& b) {
    std::size_t common = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < common; ++i) {
        unsigned char x = AsciiUpper(a.name[i]), y = AsciiUpper(b.name[i]);
        if (x != y)
            return x < y;
    }
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

// "C:\OS2\BITMAP\*.bmp" into the folder "C:\OS2\BITMAP\" and the pattern "*.bmp".
void SplitFileSpec(const char* spec, std::string* folder, std::string* pattern) {
    const char* nameStart = spec[0] != '\0' && spec[1] == ':' ? spec + 2 : spec;
    for (const char* p = nameStart; *p != '\0'; ++p)
        if (IsPathSeparator(*p))
            nameStart = p + 1;
    folder->assign(spec, nameStart);
    pattern->assign(nameStart);
}

bool Admits(ULONG ownAttributes, ULONG wanted) {
    return (ownAttributes & ~wanted) == 0;
}

// What the entry's name alone rules out: `.` and `..`, names that cannot be
// one OS/2 path component, names off the pattern, and dot names (hidden)
// unless asked for.
bool NameQualifies(const char* name, const std::string& pattern, ULONG wanted) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    if (std::strchr(name, '\\') != nullptr || !MatchesPattern(name, pattern.c_str()))
        return false;
    return name[0] != '.' || Admits(FILE_HIDDEN, wanted);
}

// The folder's own type field spares a stat for most entries that cannot match.
bool TypeMayQualify(unsigned char type, ULONG wanted) {
    switch (type) {
        case DT_REG:
        case DT_LNK:
        case DT_UNKNOWN: return true;
        case DT_DIR: return Admits(FILE_DIRECTORY, wanted);
        default: return false;
    }
}

// Links are followed: a link to a file is that file, a dangling one is nothing.
bool DescribeEntry(int folder, const char* name, ULONG wanted, Match* match) {
    struct stat info;
    if (host::calls.fstatat(folder, name, &info, 0) != 0)
        return false;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return false;
    ULONG attributes = (name[0] == '.' ? FILE_HIDDEN : 0) | (S_ISDIR(info.st_mode) ? FILE_DIRECTORY : 0);
    if (!Admits(attributes, wanted))
        return false;
    *match = Match{name, info.st_size, info.st_blocks * 512, info.st_mtime, attributes};
    return true;
}

struct FolderCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

APIRET CollectMatches(const char* spec, ULONG wanted, std::vector<Match>* matches) {
    std::string folderPath, pattern, hostFolder;
    SplitFileSpec(spec, &folderPath, &pattern);
    if (!ResolveOs2Path(folderPath.c_str(), &hostFolder))
        return ERROR_PATH_NOT_FOUND;
    std::unique_ptr<DIR, FolderCloser> folder(host::calls.opendir(hostFolder.c_str()));
    if (folder == nullptr)
        return ERROR_PATH_NOT_FOUND;
    while (const dirent* entry = host::calls.readdir(folder.get())) {
        Match match;
        if (NameQualifies(entry->d_name, pattern, wanted) && TypeMayQualify(entry->d_type, wanted) &&
            DescribeEntry(dirfd(folder.get()), entry->d_name, wanted, &match))
            matches->push_back(std::move(match));
    }
    if (matches->empty())
        return ERROR_NO_MORE_FILES;
    std::sort(matches->begin(), matches->end(), ListedBefore);
    return NO_ERROR;
}

ULONG Clamped(off_t bytes) {
    return bytes > off_t(0xFFFFFFFFu) ? 0xFFFFFFFFu : ULONG(bytes);
}

// FAT and HPFS dates start in 1980 and end 127 years later.
void PackLocalTime(time_t when, FDATE* date, FTIME* time) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return;
    int years = local.tm_year + 1900 - 1980;
    if (years < 0) {
        date->packed = (1 << 5) | 1;
        return;
    }
    if (years > 127) {
        date->packed = (127 << 9) | (12 << 5) | 31;
        time->packed = (23 << 11) | (59 << 5) | 29;
        return;
    }
    date->packed = USHORT((years << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time->packed = USHORT((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// The record ends right after the name's terminator.
APIRET CopyMatch(const Match& match, void* buffer, ULONG bufferSize) {
    std::size_t needed = offsetof(FILEFINDBUF3, achName) + match.name.size() + 1;
    if (bufferSize < needed)
        return ERROR_BUFFER_OVERFLOW;
    FILEFINDBUF3 record{};
    PackLocalTime(match.modified, &record.fdateLastWrite, &record.ftimeLastWrite);
    record.cbFile = Clamped(match.size);
    record.cbFileAlloc = Clamped(match.allocated);
    record.attrFile = match.attributes;
    record.cchName = UCHAR(match.name.size());
    std::memcpy(record.achName, match.name.c_str(), match.name.size() + 1);
    std::memcpy(buffer, &record, needed);
    return NO_ERROR;
}

// One match per call, which is all a caller may count on.
APIRET TakeNext(Search* search, void* buffer, ULONG bufferSize, ULONG* count) {
    if (search->next == search->matches.size())
        return ERROR_NO_MORE_FILES;
    APIRET result = CopyMatch(search->matches[search->next], buffer, bufferSize);
    if (result != NO_ERROR)
        return result;
    ++search->next;
    *count = 1;
    return NO_ERROR;
}

HDIR OpenHandle(std::unique_ptr<Search> search) {
    auto freeSlot = std::find(OpenSearches.begin(), OpenSearches.end(), nullptr);
    if (freeSlot == OpenSearches.end())
        freeSlot = OpenSearches.insert(freeSlot, nullptr);
    *freeSlot = std::move(search);
    return HDIR(freeSlot - OpenSearches.begin()) + FirstHandle;
}

Search* OpenSearch(HDIR handle) {
    if (handle < FirstHandle || handle - FirstHandle >= OpenSearches.size())
        return nullptr;
    return OpenSearches[handle - FirstHandle].get();
}

}  // namespace

APIRET DosFindFirst(PCSZ pszFileSpec, HDIR* phdir, ULONG flAttribute, void* pfindbuf, ULONG cbBuf, ULONG* pcFileNames,
                    ULONG ulInfoLevel) {
    if (ulInfoLevel != FIL_STANDARD)
        return ERROR_INVALID_LEVEL;
    if (pszFileSpec == nullptr || phdir == nullptr || pfindbuf == nullptr || pcFileNames == nullptr ||
        *pcFileNames == 0)
        return ERROR_INVALID_PARAMETER;
    if (*phdir != HDIR_CREATE)
        return ERROR_INVALID_HANDLE;
    try {
        auto search = std::make_unique<Search>();
        APIRET result = CollectMatches(pszFileSpec, flAttribute, &search->matches);
        if (result == NO_ERROR)
            result = TakeNext(search.get(), pfindbuf, cbBuf, pcFileNames);
        if (result != NO_ERROR) {
            *pcFileNames = 0;
            return result;
        }
        *phdir = OpenHandle(std::move(search));
        return NO_ERROR;
    } catch (const std::bad_alloc&) {
        *pcFileNames = 0;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

APIRET DosFindNext(HDIR hDir, void* pfindbuf, ULONG cbfindbuf, ULONG* pcFilenames) {
    if (pfindbuf == nullptr || pcFilenames == nullptr || *pcFilenames == 0)
        return ERROR_INVALID_PARAMETER;
    Search* search = OpenSearch(hDir);
    if (search == nullptr)
        return ERROR_INVALID_HANDLE;
    APIRET result = TakeNext(search, pfindbuf, cbfindbuf, pcFilenames);
    if (result != NO_ERROR)
        *pcFilenames = 0;
    return result;
}

APIRET DosFindClose(HDIR hDir) {
    if (OpenSearch(hDir) == nullptr)
        return ERROR_INVALID_HANDLE;
    OpenSearches[hDir - FirstHandle].reset();
    return NO_ERROR;
}

#include "scenarios.h"

#include "host_faults.h"
#include "os2api.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace scenarios {

namespace {

// Four pictures, one of them a link; beside them a folder, a hidden file and
// a file of another kind, which the search leaves out.
void MakeDrive(const fs::path& drive) {
    fs::path bitmaps = drive / "OS2" / "BITMAP";
    fs::create_directories(bitmaps / "folder.bmp");
    for (const char* name : {"Forest.Bmp", "sea.bmp", "SKY.BMP", ".hidden.bmp", "notes.txt"})
        std::ofstream(bitmaps / name) << "BM";
    fs::create_symlink("SKY.BMP", bitmaps / "link.bmp");
}

// The whole search as the catalogue makes it: first, next to the end, close.
void Search(const std::string& name) {
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    std::string names;
    APIRET rc = DosFindFirst("C:\\os2\\Bitmap\\*.BMP", &handle, FILE_NORMAL, &found, sizeof found, &count,
                             FIL_STANDARD);
    for (bool first = true; rc == NO_ERROR; first = false) {
        names += std::string(first ? "" : " ") + found.achName;
        count = 1;
        rc = DosFindNext(handle, &found, sizeof found, &count);
    }
    bool whole = rc == ERROR_NO_MORE_FILES && !names.empty();
    if (handle != HDIR_CREATE && DosFindClose(handle) != NO_ERROR)
        whole = false;
    hostsweep::Step(name, whole, whole ? names : "rc " + std::to_string(rc));
}

void WriteAndQuery(const fs::path& file) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ULONG written = 0, type = 0, attributes = 0;
    APIRET wrote = DosWrite(HFILE(fd), "hello, world", 12, &written);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hostsweep::Step("write", wrote == NO_ERROR && written == 12, text);
    APIRET queried = DosQueryHType(HFILE(fd), &type, &attributes);
    hostsweep::Step("handle type", queried == NO_ERROR, std::to_string(type));
    close(fd);
}

void Body(const std::string& folder) {
    MakeDrive(fs::path(folder) / "drive");
    setenv("OS2_DRIVE_C", (folder + "/drive").c_str(), 1);
    Search("first search");
    Search("second search");
    WriteAndQuery(fs::path(folder) / "written");
}

// The names a search step gave, after its "ok".
std::vector<std::string> NamesOf(const std::string& result) {
    std::vector<std::string> names;
    std::size_t at = result.find(": ok ");
    if (at == std::string::npos)
        return names;
    std::istringstream words(result.substr(at + 5));
    for (std::string name; words >> name;)
        names.push_back(name);
    return names;
}

// An entry that cannot be looked at is no match, as if it had gone between
// the folder's listing and the look: the list lacks that one entry.
bool ListsAllButOne(const std::string& site, const std::string& clean, const std::string& got) {
    if (hostfaults::CallOf(site) != "fstatat")
        return false;
    std::vector<std::string> all = NamesOf(clean);
    for (std::size_t left = 0; left < all.size(); ++left) {
        std::vector<std::string> fewer = all;
        fewer.erase(fewer.begin() + std::ptrdiff_t(left));
        if (NamesOf(got) == fewer)
            return true;
    }
    return false;
}

}  // namespace

const hostsweep::Scenario kFiles = {"Files", Body, {}, {}, ListsAllButOne};

}  // namespace scenarios

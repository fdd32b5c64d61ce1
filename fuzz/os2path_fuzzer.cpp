// OS/2 paths into host paths, on two drives in a temporary folder: C: named
// by OS2_DRIVE_C, D: found under XDG_DATA_HOME. The drives hold nested
// folders, names that differ only in case and links that stay inside the
// drive. A resolved path lies under its drive's root, names the components
// the OS/2 path leaves after `.` and `..` (case aside), and exists.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os2path.h"
#include "require.h"

namespace fs = std::filesystem;

namespace {

std::string driveC;
std::string driveD;

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

void PopulateDriveC(const fs::path& root) {
    for (const char* file :
         {"OS2/BITMAP/SKY.BMP", "OS2/BITMAP/sky.bmp", "OS2/BITMAP/Hills.Bmp", "OS2/BITMAP/My Pictures/a b;c,d.bmp",
          "OS2/BITMAP/CAF\xC3\x89.BMP", "os2/bitmap/LOWER.BMP", "deep/a/b/c/d/leaf.txt", "CONFIG.SYS"})
        Touch(root / file);
    fs::create_directory_symlink("OS2/BITMAP", root / "PICS");
    fs::create_symlink("SKY.BMP", root / "OS2/BITMAP/LINK.BMP");
    fs::create_directory_symlink("..", root / "deep/a/UP");
    fs::create_directory_symlink(root, root / "deep/a/b/ROOT");
    fs::create_symlink("LOOP", root / "LOOP");
    fs::create_symlink("MISSING", root / "DANGLING");
}

void PopulateDriveD(const fs::path& root) {
    Touch(root / "README.TXT");
    Touch(root / "Sub/Folder/x");
}

void RemoveTree() {
    fs::remove_all(fs::path(driveC).parent_path());
}

// The components the OS/2 path names after its drive, `.` and `..` applied.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> components;
    std::string component;
    for (std::size_t i = 2; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') {
            component += path[i];
            continue;
        }
        if (component == ".." && !components.empty())
            components.pop_back();
        else if (!component.empty() && component != "." && component != "..")
            components.push_back(component);
        component.clear();
    }
    return components;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string RootOf(char letter) {
    if (letter == 'C' || letter == 'c')
        return driveC;
    if (letter == 'D' || letter == 'd')
        return driveD;
    return "";
}

bool Exists(const std::string& hostPath) {
    struct stat info;
    return lstat(hostPath.c_str(), &info) == 0;
}

std::string Joined(const std::string& root, const std::vector<std::string>& components) {
    std::string path = root;
    for (const std::string& component : components)
        path += "/" + component;
    return path;
}

// Links inside the drive resolve inside it, so the real path does too.
bool RealPathUnder(const std::string& hostPath, const std::string& root) {
    char real[PATH_MAX];
    if (realpath(hostPath.c_str(), real) == nullptr)
        return true;  // a loop or a dangling link: nothing to follow
    std::string path = real;
    return path == root || path.starts_with(root + "/");
}

void CheckResolved(const std::string& os2Path, const std::string& root, const std::string& hostPath) {
    Require(!root.empty(), "only a drive with a root resolves");
    Require(hostPath == root || hostPath.starts_with(root + "/"), "a host path lies under its drive's root");
    std::vector<std::string> expected = Components(os2Path);
    std::vector<std::string> found;
    std::string rest = hostPath.substr(root.size());
    for (std::size_t at = 0; at < rest.size();) {
        Require(rest[at] == '/', "components are joined by single slashes");
        std::size_t end = std::min(rest.find('/', at + 1), rest.size());
        found.push_back(rest.substr(at + 1, end - at - 1));
        at = end;
    }
    Require(found.size() == expected.size(), "one host component for each OS/2 component");
    for (std::size_t i = 0; i < found.size(); ++i)
        Require(SameIgnoringAsciiCase(found[i], expected[i]), "each host component is the OS/2 one, case aside");
    Require(Exists(hostPath), "a resolved path exists");
    Require(RealPathUnder(hostPath, root), "a resolved path stays under its root when links are followed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/kelvane-fuzz-os2path-XXXXXX";
    Require(mkdtemp(folder) != nullptr, "a temporary folder");
    fs::path top = fs::canonical(folder);
    driveC = (top / "drive_c").string();
    driveD = (top / "data/os2/drive_d").string();
    PopulateDriveC(driveC);
    PopulateDriveD(driveD);
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        unsetenv((std::string("OS2_DRIVE_") + letter).c_str());
    setenv("OS2_DRIVE_C", driveC.c_str(), 1);
    setenv("XDG_DATA_HOME", (top / "data").c_str(), 1);
    std::atexit(RemoveTree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An OS/2 path is a C string: it ends at the first NUL, if any.
    const char* text = reinterpret_cast<const char*>(data);
    std::string os2Path(text, strnlen(text, size));
    std::string hostPath;
    bool resolved = ResolveOs2Path(os2Path.c_str(), &hostPath);
    std::string root = os2Path.size() >= 2 && os2Path[1] == ':' ? RootOf(os2Path[0]) : "";
    if (resolved)
        CheckResolved(os2Path, root, hostPath);
    std::string asWritten = Joined(root, Components(os2Path));
    if (!root.empty() && Exists(asWritten))
        Require(resolved && hostPath == asWritten, "a path that exists as written resolves to itself");
    return 0;
}

/*
 * Finds the host file behind an OS/2 path with a drive letter, whatever the case of its names.
 * ResolveOs2Path takes the drive's folder from DriveRoot, has NormalComponents reduce the rest to
 * plain names, and adds these one by one with AppendComponent, which takes the spelling found on
 * disk. Each remaining component must exist, so the path of a file still to be created doesn't
 * resolve.
 */
#include "os2path.h"

#include "base/ascii.h"
#include "base/environment.h"
#include "base/host_calls.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace {

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The XDG rules ignore a relative XDG_DATA_HOME.
std::string DataHome() {
    std::string xdg(EnvValue("XDG_DATA_HOME"));
    if (!xdg.empty() && xdg[0] == '/')
        return xdg;
    std::string home(EnvValue("HOME"));
    return home.empty() ? "" : home + "/.local/share";
}

// The path's components after the drive, with `.` dropped and `..` taking
// back the one before it; the drive's root is as high as `..` goes.
std::vector<std::string> NormalComponents(const char* path) {
    std::vector<std::string> components;
    while (*path != '\0') {
        const char* end = path;
        while (*end != '\0' && !IsPathSeparator(*end))
            ++end;
        std::string component(path, end);
        // This works on the text before the disk is looked at: a, b, .., c becomes a, c even when
        // b doesn't exist.
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        path = *end != '\0' ? end + 1 : end;
    }
    return components;
}

bool Exists(const std::string& hostPath) {
    // lstat doesn't follow a link, so a link whose target is gone still counts as existing.
    struct stat info;
    return host::calls.lstat(hostPath.c_str(), &info) == 0;
}

// Of several names that differ only in case, the bytewise first, so the same
// folder always gives the same answer.
bool FindIgnoringCase(const std::string& folder, const std::string& component, std::string* found) {
    DIR* dir = host::calls.opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    found->clear();
    while (const dirent* entry = host::calls.readdir(dir)) {
        // README beats readme here, as R (0x52) sorts before r (0x72).
        if (SameIgnoringAsciiCase(entry->d_name, component) &&
            (found->empty() || std::strcmp(entry->d_name, found->c_str()) < 0))
            *found = entry->d_name;
    }
    closedir(dir);
    return !found->empty();
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool AppendComponent(std::string* hostPath, const std::string& component) {
    // An exact match wins even over a name that sorts earlier, and spares reading the folder. On
    // failure *hostPath keeps its value.
    std::string exact = Join(*hostPath, component);
    if (Exists(exact)) {
        *hostPath = exact;
        return true;
    }
    std::string name;
    if (!FindIgnoringCase(*hostPath, component, &name))
        return false;
    *hostPath = Join(*hostPath, name);
    return true;
}

bool IsFolder(const std::string& hostPath) {
    struct stat info;
    return host::calls.stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string DriveRoot(char letter) {
    if (!IsDriveLetter(letter))
        return "";
    char upper = AsciiUpper(letter);
    std::string root(EnvValue((std::string("OS2_DRIVE_") + upper).c_str()));
    if (!root.empty())
        return root;
    std::string dataHome = DataHome();
    if (dataHome.empty())
        return "";
    return dataHome + "/os2/drive_" + AsciiLower(upper);
}

bool ResolveOs2Path(const char* os2Path, std::string* hostPath) {
    if (os2Path == nullptr || !IsDriveLetter(os2Path[0]) || os2Path[1] != ':')
        return false;
    std::string path = DriveRoot(os2Path[0]);
    // A root of / alone is kept; Join then adds no second slash to it.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || !IsFolder(path))
        return false;
    // The walk extends a local path, so a failure part way leaves the caller's *hostPath
    // untouched. A path without a separator after the colon is looked up from the drive's root
    // too.
    for (const std::string& component : NormalComponents(os2Path + 2))
        if (!AppendComponent(&path, component))
            return false;
    *hostPath = path;
    return true;
}

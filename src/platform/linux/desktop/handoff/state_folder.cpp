/*
 * Works out where the user's state files live, makes the folder there and opens it, then judges
 * the opened descriptor before handing it out. Each failure notes its reason and returns false,
 * and the path is filled in only on success.
 */
#include "desktop/handoff/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "change_report.h"
#include "base/environment.h"
#include "base/host_calls.h"

namespace {

constexpr const char* kOurFolder = "kelvane";

// A relative XDG_STATE_HOME is ignored, as XDG base directories must be
// absolute.
std::string StateHome() {
    std::string_view state = EnvValue("XDG_STATE_HOME");
    if (state.starts_with('/'))
        return std::string(state);
    // HOME=/home/user gives /home/user/.local/state; a relative HOME gives an empty string, which
    // OpenStateFolder reports as a failure.
    std::string_view home = EnvValue("HOME");
    return home.starts_with('/') ? std::string(home) + "/.local/state" : "";
}

// Like mkdir -p; what cannot be made shows when the folder is opened.
void MakeFolders(const std::string& path) {
    // The search starts at 1 to pass over the leading slash: /home/user/kelvane makes /home, then
    // /home/user, and the call after the loop makes the last part.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        host::calls.mkdir(path.substr(0, slash).c_str(), 0700);
    host::calls.mkdir(path.c_str(), 0700);
}

// Asks the descriptor, so the answer holds for the folder opened even if its name is moved
// meanwhile. Mode 0755 passes, 0775 does not.
bool OursAlone(int fd) {
    struct stat folder {};
    return host::calls.fstat(fd, &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == geteuid() &&
           (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool OpenStateFolder(StateFolder* out) {
    std::string home = StateHome();
    if (home.empty()) {
        NoteChangeFailure("no folder for Kelvane's state: neither XDG_STATE_HOME nor HOME is an absolute path");
        return false;
    }
    std::string path = home + "/" + kOurFolder;
    MakeFolders(path);
    // The state folder may be a link of the user's own making; ours may not.
    UniqueFd parent(host::calls.open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid()) {
        NoteChangeFailure("the state folder " + home + " cannot be opened (" + std::strerror(errno) + ")");
        return false;
    }
    out->fd.Reset(host::calls.openat(parent.Get(), kOurFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out->fd.Valid()) {
        // A plain file under the name also gives ENOTDIR, so the message only asks about a link.
        bool link = errno == ELOOP || errno == ENOTDIR;
        NoteChangeFailure(path + (link ? " is not a folder (a link?)"
                                       : " cannot be opened (" + std::string(std::strerror(errno)) + ")"));
        return false;
    }
    if (!OursAlone(out->fd.Get())) {
        NoteChangeFailure(path + " is not a folder of yours alone (another user's, or others may write to it)");
        out->fd.Reset();
        return false;
    }
    out->path = path;
    return true;
}

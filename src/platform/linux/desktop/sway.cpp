#include "sway.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "change_report.h"
#include "desktop/wayland/running_holder.h"
#include "base/environment.h"
#include "desktop/handoff/handoff.h"
#include "base/host_calls.h"
#include "wayland/sway_ipc.h"

namespace {

// The links live in a folder made once per process with mkdtemp (mode
// 0700, ours alone). The link in use stays after the process ends: sway
// reads it again for an output plugged in later.
struct Links {
    std::string folder;
    std::string current;
    unsigned long made = 0;
};

Links& OurLinks() {
    static Links links;
    return links;
}

// Nothing that word expansion, sway's variables or its command separators
// act on.
bool IsPlainPath(std::string_view path) {
    return path.starts_with('/') && std::all_of(path.begin(), path.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                      c == '.' || c == '_' || c == '-';
           });
}

std::string RuntimeFolder() {
    std::string_view runtime = EnvValue("XDG_RUNTIME_DIR");
    return IsPlainPath(runtime) ? std::string(runtime) : "/tmp";
}

bool HaveFolder(Links* links) {
    if (!links->folder.empty())
        return true;
    std::string pattern = RuntimeFolder() + "/kelvane-XXXXXX";
    if (host::calls.mkdtemp(pattern.data()) == nullptr) {
        NoteChangeFailure("no folder can be made for sway's link (" + pattern + ": " + std::strerror(errno) + ")");
        return false;
    }
    links->folder = pattern;
    return true;
}

std::string BackgroundCommand(const std::string& link) {
    return "output * bg \"" + link + "\" fill";
}

bool Show(const std::string& hostPath) {
    Links& links = OurLinks();
    if (!HaveFolder(&links))
        return false;
    std::string link = links.folder + "/background-" + std::to_string(++links.made);
    if (host::calls.symlink(hostPath.c_str(), link.c_str()) != 0) {
        NoteChangeFailure("the link " + link + " cannot be made (" + std::strerror(errno) + ")");
        links.folder.clear();  // gone or unusable: the next change makes another
        return false;
    }
    if (!RunSwayCommand(BackgroundCommand(link))) {
        NoteChangeFailure("sway refused the background or did not answer");
        host::calls.unlink(link.c_str());
        return false;
    }
    if (!links.current.empty())
        host::calls.unlink(links.current.c_str());
    links.current = link;
    return true;
}

// Our own background covers sway's, and its holder clears sway's as soon
// as it is set.
bool Answers() {
    if (HolderRuns()) {
        NoteChangeFailure("Kelvane's own background, which kelvane-background keeps up, would cover sway's");
        return false;
    }
    if (SwayIpcAnswers())
        return true;
    NoteChangeFailure("the socket SWAYSOCK names does not answer");
    return false;
}

}  // namespace

const HostDesktop kSwayDesktop = {Answers, HandedOff<Show>};

/*
 * Takes over /dev/log for one process by laying an overlay over /dev inside a mount namespace. The
 * constructor works in a fixed order: enter the namespace, park the mounts below /dev inside the
 * temporary folder, mount the overlay, move the parked mounts back onto it, then bind the datagram
 * socket. A mount step that fails fills the trouble text and ends the constructor, so later steps
 * can rely on earlier ones. Messages then gathers datagrams from the socket, and the destructor
 * detaches the overlay before the folder that backs it is removed.
 */
#include "private_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// The mount points below /dev (its pseudo-terminals, its shared memory),
// which an overlay of /dev would hide.
std::vector<std::string> MountsBelowDev() {
    std::vector<std::string> mounts;
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // Keeps direct children only: the search for a slash starts after "/dev/", so /dev/pts is
        // taken and /dev/pts/x is not. A point mounted over twice appears twice in the table but
        // is listed once.
        if (point.starts_with("/dev/") && point.find('/', 5) == std::string::npos &&
            std::find(mounts.begin(), mounts.end(), point) == mounts.end())
            mounts.push_back(point);
    }
    return mounts;
}

std::string Failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

PrivateLog::PrivateLog() {
    if (geteuid() != 0) {
        trouble_ = "needs root for a mount namespace";
        return;
    }
    // Without the recursive private flag, mounts made here could propagate back to the machine's
    // own namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        trouble_ = Failed("no mount namespace of our own");
        return;
    }
    std::vector<std::string> kept = MountsBelowDev();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string keep = folder_ / ("kept-" + std::to_string(i));
        struct stat info {};
        stat(kept[i].c_str(), &info);
        // A bind mount needs a target of the source's kind, a folder for a folder and a file for a
        // file.
        if (S_ISDIR(info.st_mode))
            folder_.AddFolder("kept-" + std::to_string(i));
        else
            folder_.AddFile("kept-" + std::to_string(i));
        if (mount(kept[i].c_str(), keep.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            trouble_ = Failed("keeping " + kept[i]);
            return;
        }
    }
    folder_.AddFolder("upper");
    folder_.AddFolder("work");
    std::string options = "lowerdir=/dev,upperdir=" + (folder_ / "upper") + ",workdir=" + (folder_ / "work");
    if (mount("overlay", "/dev", "overlay", 0, options.c_str()) != 0) {
        trouble_ = Failed("no overlay over /dev");
        return;
    }
    // Set before the mounts are put back, so that the destructor detaches the overlay even when a
    // move fails.
    overlaid_ = true;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string keep = folder_ / ("kept-" + std::to_string(i));
        if (mount(keep.c_str(), kept[i].c_str(), nullptr, MS_MOVE, nullptr) != 0) {
            trouble_ = Failed("putting back " + kept[i]);
            return;
        }
    }
    unlink("/dev/log");  // the machine's, if any, only hidden here
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (socket_ < 0 || bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod("/dev/log", 0666) != 0)
        trouble_ = Failed("no socket at /dev/log");
}

// The overlay goes with the log: left in place, the next log in this
// process would lay its overlay over this one, and overlays stack only two
// deep.
PrivateLog::~PrivateLog() {
    if (socket_ >= 0)
        close(socket_);
    if (overlaid_)
        umount2("/dev", MNT_DETACH);
}

std::vector<std::string> PrivateLog::Messages(std::size_t count, std::chrono::milliseconds wait) {
    auto deadline = Clock::now() + wait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // With enough messages in hand or the time used up the timeout is 0, which still takes
        // what is already queued; a negative one would make poll wait for ever.
        int timeout = messages_.size() >= count || left.count() < 0 ? 0 : int(left.count());
        pollfd ready{socket_, POLLIN, 0};
        if (socket_ < 0 || poll(&ready, 1, timeout) <= 0)
            return messages_;
        char datagram[8192];
        ssize_t got = recv(socket_, datagram, sizeof datagram, 0);
        if (got > 0)
            messages_.emplace_back(datagram, std::size_t(got));
    }
}

std::string MessageText(const std::string& datagram) {
    // The first match counts, so "<13>x[7]: a]: b" gives "a]: b".
    std::size_t head = datagram.find("]: ");
    if (!datagram.starts_with('<') || head == std::string::npos)
        return "";
    return datagram.substr(head + 3);
}

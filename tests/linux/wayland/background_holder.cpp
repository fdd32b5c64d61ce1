/*
 * Works out the screen a picture should fill, finds a session's background holders through /proc,
 * and forks a process that poses as a holder of another version. That process takes over the real
 * holder's socket path, answers callers by its version's rule, and on the word to make way passes
 * it to the renamed socket and exits. The constructor returns only once the child listens or has
 * failed, and the child's exit status tells whether the real holder went.
 */
#include "background_holder.h"

#include "decoded_picture.h"
#include "wayland/holder_socket.h"
#include "fill/fill.h"
#include "temporary_folder.h"
#include "unix_socket.h"
#include "waiting.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace fs = std::filesystem;

namespace {

// The holder behind ends when told, closing the connection.
bool HandOnMakeWay(const std::string& behind) {
    int fd = ConnectTo(behind);
    char word = holder_socket::kMakeWay;
    // A read of 0 is end of file, the sign that the far end has closed; an answering byte or an
    // error counts as failure.
    return fd >= 0 && write(fd, &word, 1) == 1 && read(fd, &word, 1) == 0;
}

[[noreturn]] void ServeAsOtherVersion(int listener, const std::string& behind, char version) {
    // Closing in the loop's step covers the `continue` below as well.
    for (int caller; (caller = accept(listener, nullptr, nullptr)) >= 0; close(caller)) {
        char word = 0;
        if (read(caller, &word, 1) != 1)
            continue;
        // Tested before the version rule, or a later version would answer this word as a foreign
        // call and never hand it on.
        if (word == holder_socket::kMakeWay)
            _exit(HandOnMakeWay(behind) ? 0 : 1);
        // Version 3 sends byte 3 to a caller that opens with 2, and nothing to one that opens with
        // 3.
        char answer = version == 1 ? 'y' : version;
        // A caller that gave up on the answer has hung up already.
        if (version == 1 ? word == 'p' : word != version)
            send(caller, &answer, 1, MSG_NOSIGNAL);
    }
    _exit(1);
}

}  // namespace

Screen FilledScreen(const std::string& hostPath, int width, int height) {
    Picture picture;
    Screen screen{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    // Failure gives a 0 x 0 screen without pixels, which equals no real shot.
    if (!DecodePictureFile(hostPath.c_str(), width, height, &picture))
        return {};
    PixelRows rows{picture.width,
                   picture.height,
                   4,
                   std::ptrdiff_t(picture.width) * 4,
                   reinterpret_cast<const std::uint8_t*>(picture.pixels.data()),
                   true};
    if (!fill::Draw(rows, {0, 0, width, height}, screen.pixels.data(), width))
        return {};
    return screen;
}

// Those of other tests running beside this one have other runtime folders;
// one that has ended keeps no environment.
std::vector<pid_t> Holders(const fs::path& runtime) {
    const std::string nul(1, '\0');
    // The NULs on both sides make the whole value match, so /run/a does not find /run/ab; the one
    // put before environ lets its first variable match too.
    std::string ours = nul + "XDG_RUNTIME_DIR=" + runtime.string() + nul;
    std::vector<pid_t> holders;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        // The kernel cuts comm to 15 characters, hence the short name.
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            ReadFile(entry.path() / "comm") == "kelvane-backgro\n" &&
            (nul + ReadFile(entry.path() / "environ")).find(ours) != std::string::npos)
            holders.push_back(std::stoi(name));
    }
    return holders;
}

std::string HolderSocket(const HeadlessCompositor& compositor) {
    return (compositor.runtime() / ("kelvane-background-" + compositor.display())).string();
}

OtherVersionHolder::OtherVersionHolder(const std::string& path, char version, std::optional<Identity> user) {
    std::string behind = path + ".behind";
    int ready[2];
    // A bound socket stays reachable under its new name, which frees `path` for the child to bind.
    if (std::rename(path.c_str(), behind.c_str()) != 0 || pipe2(ready, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        if (user)
            BecomeOrExit(*user);
        // After the change of user, which would clear it: gone with the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        alarm(60);
        int listener = ListenAt(path);
        if (listener < 0 || write(ready[1], "r", 1) != 1)
            _exit(1);
        ServeAsOtherVersion(listener, behind, version);
    }
    // With the parent's write end closed, a child that dies before listening gives end of file
    // below instead of a read that blocks for ever.
    close(ready[1]);
    char word;
    if (pid_ > 0 && read(ready[0], &word, 1) != 1) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    close(ready[0]);
}

OtherVersionHolder::~OtherVersionHolder() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int OtherVersionHolder::Gone() {
    int status = WaitForExit(pid_);
    // Forgotten, so that the destructor does not signal a process already reaped.
    pid_ = -1;
    return status;
}

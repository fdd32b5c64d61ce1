#include "desktop/wayland/holder_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "change_report.h"
#include "base/host_calls.h"
#include "base/unique_fd.h"
#include "base/word_by_deadline.h"
#include "wayland/holder_start.h"

namespace {

constexpr const char* kHolderName = "kelvane-background";
// The holder's own limit is a little shorter; decoding has three seconds.
constexpr auto kWordTime = std::chrono::seconds(5);

bool IsExecutableFile(const std::filesystem::path& path) {
    struct stat info;
    return host::calls.stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           host::calls.access(path.c_str(), X_OK) == 0;
}

// The report pipe and the picture as the holder's descriptors, /dev/null
// for the console's three and none of our others: one of these not taken
// would leave the holder the console, which it would keep after Kelvane
// ends.
bool SetDescriptors(posix_spawn_file_actions_t* actions, int reportFd, int picture) {
    using namespace holder_start;
    return host::calls.posix_spawn_file_actions_adddup2(actions, reportFd, kReportFd) == 0 &&
           host::calls.posix_spawn_file_actions_adddup2(actions, picture, kPictureFd) == 0 &&
           host::calls.posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           host::calls.posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           host::calls.posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           host::calls.posix_spawn_file_actions_addclosefrom_np(actions, kPictureFd + 1) == 0;
}

void SetAttributes(posix_spawnattr_t* attributes) {
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(attributes, &signals);
}

void NoteNotStarted(int error) {
    NoteChangeFailure("kelvane-background could not be started (" + std::string(std::strerror(error)) + ")");
}

bool Spawn(const std::string& program, int reportFd, int picture, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    int error = host::calls.posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        error = ENOMEM;  // what a refused file action means
        if (SetDescriptors(&actions, reportFd, picture)) {
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            SetAttributes(&attributes);
            std::string first = program;
            char* argv[] = {first.data(), nullptr};
            error = host::calls.posix_spawn(pid, program.c_str(), &actions, &attributes, argv, environ);
            posix_spawnattr_destroy(&attributes);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    if (error != 0)
        NoteNotStarted(error);
    return error == 0;
}

// Started for `picture`, its report pipe's end in `heard`; false with the
// failure noted.
bool Start(const std::string& program, int picture, UniqueFd* heard, pid_t* pid) {
    // Above the holder's own numbers, so that placing the report pipe
    // cannot cover it.
    UniqueFd lifted(host::calls.fcntl(picture, F_DUPFD_CLOEXEC, holder_start::kPictureFd + 1));
    int ends[2];
    if (!lifted.Valid() || host::calls.pipe2(ends, O_CLOEXEC) != 0) {
        NoteNotStarted(errno);
        return false;
    }
    heard->Reset(ends[0]);
    UniqueFd told(ends[1]);
    return Spawn(program, told.Get(), lifted.Get(), pid);
}

// A wait that failed is tried once more (the end of the pipe comes again
// at once): the holder may have ended the one before it already, and
// ending it too would leave no background at all.
int AwaitWord(int heard) {
    auto deadline = std::chrono::steady_clock::now() + kWordTime;
    int word = ReadWordBy(heard, deadline);
    return word == kNoWordEnded ? ReadWordBy(heard, deadline) : word;
}

}  // namespace

std::string HolderProgram() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error)
        return "";
    for (const std::filesystem::path& candidate :
         {folder / KELVANE_HOLDER_FROM_BINDIR / kHolderName, folder / kHolderName})
        if (IsExecutableFile(candidate))
            return candidate.lexically_normal().string();
    return "";
}

// The holder's first process leaves at once, its work to a child of its own
// in the same process group, so there is nothing of it left to reap later.
bool RunHolder(const std::string& program, int picture) {
    UniqueFd heard;
    pid_t pid = 0;
    if (!Start(program, picture, &heard, &pid))
        return false;
    int word = AwaitWord(heard.Get());
    bool shown = word == 'y';
    heard.Reset();
    if (word == kNoWordLate)
        NoteChangeFailure("kelvane-background did not show the picture within " + std::to_string(kWordTime.count()) +
                          " s, and was ended");
    else if (!shown)
        NoteChangeFailure(
            "kelvane-background ended without showing the picture (it could not read it, or "
            "reach the compositor)");
    if (!shown)
        host::calls.kill(-pid, SIGKILL);
    while (host::calls.waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return shown;
}

#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "change_report.h"
#include "base/host_calls.h"
#include "process_end.h"
#include "base/separated_parts.h"
#include "base/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a setter that decodes and scales a large picture, short
// enough that a hung one cannot freeze the rotation.
constexpr auto kHelperTimeLimit = std::chrono::seconds(5);
constexpr auto kLongestPoll = std::chrono::milliseconds(50);
constexpr std::size_t kLargestOutput = 1 << 20;

std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// The helper gets /dev/null for the console's three descriptors (`outputFd`
// for its standard output when one is given) and none of our others. One
// of these not taken would leave the helper the console.
bool SetDescriptors(posix_spawn_file_actions_t* actions, int outputFd) {
    // The output first, before any of the console's descriptors it may be
    // numbered as is replaced.
    bool outputSet = outputFd >= 0 ? host::calls.posix_spawn_file_actions_adddup2(actions, outputFd, STDOUT_FILENO) == 0
                                   : host::calls.posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null",
                                                                                  O_WRONLY, 0) == 0;
    return outputSet &&
           host::calls.posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           host::calls.posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           host::calls.posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) == 0;
}

// Default signal handling, and a session of its own so that the terminal's
// Ctrl+C and hang-up do not reach it.
void SetAttributes(posix_spawnattr_t* attributes) {
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(attributes, &signals);
}

bool Spawn(std::vector<std::string>& words, int outputFd, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    if (host::calls.posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool spawned = false;
    if (SetDescriptors(&actions, outputFd)) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        SetAttributes(&attributes);
        std::vector<char*> argv = ArgumentVector(words);
        int error = host::calls.posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
        spawned = error == 0;
        if (!spawned)
            NoteChangeFailure(words[0] + " could not be started (" + std::strerror(error) + ")");
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Reads `fd` to its end. False at the deadline, on an error, or past the
// largest output.
bool ReadToEnd(int fd, Clock::time_point deadline, std::string* output) {
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready = {fd, POLLIN, 0};
        int count = host::calls.poll(&ready, 1, static_cast<int>(left.count()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        ssize_t length = host::calls.read(fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return length == 0;
        if (output->size() + static_cast<std::size_t>(length) > kLargestOutput)
            return false;
        output->append(buffer, static_cast<std::size_t>(length));
    }
}

// Whether the helper exited with status 0, or nothing when it is still
// running at the deadline. Polls with growing pauses, so that a quick helper
// is seen at once.
std::optional<bool> ExitedCleanlyBy(pid_t pid, Clock::time_point deadline, const std::string& program) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t done = host::calls.waitpid(pid, &status, WNOHANG);
        if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            NoteChangeFailure(program + " failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
        else if (done == pid && WIFSIGNALED(status))
            NoteChangeFailure(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPoll);
    }
}

// The helper running now, so that the program's end can end it from a
// signal handler: a change runs on the worker while the main thread goes on.
std::atomic<pid_t> runningHelper{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// A helper still running at its deadline is hung: it is ended with what it
// started in its process group, and reaped, so that it neither holds up the
// next change nor piles up one process a change.
void EndHung(pid_t pid) {
    host::calls.kill(-pid, SIGKILL);
    while (host::calls.waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool Run(std::vector<std::string>& argv, std::string* output) {
    if (argv.empty())
        return false;
    int pipeEnds[2] = {-1, -1};
    if (output != nullptr && host::calls.pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    UniqueFd readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
    TidyAtEnd(EndRunningHelper);  // nothing the program started outlives it
    pid_t pid = 0;
    bool spawned = Spawn(argv, writeEnd.Get(), &pid);
    if (spawned)
        runningHelper.store(pid);
    writeEnd.Reset();
    Clock::time_point deadline = Clock::now() + kHelperTimeLimit;
    bool outputWhole = spawned && (output == nullptr || ReadToEnd(readEnd.Get(), deadline, output));
    readEnd.Reset();
    if (!spawned)
        return false;
    std::optional<bool> exitedCleanly = ExitedCleanlyBy(pid, deadline, argv[0]);
    if (!exitedCleanly) {
        NoteChangeFailure(argv[0] + " did not finish within " + std::to_string(kHelperTimeLimit.count()) + " s");
        EndHung(pid);
    }
    runningHelper.store(0);
    if (exitedCleanly.value_or(false) && !outputWhole)
        NoteChangeFailure("the answer of " + argv[0] + " could not be read whole");
    return exitedCleanly.value_or(false) && outputWhole;
}

// Whether a failed look says the file is not there or not ours to run;
// any other failure (EIO, ENOMEM) tells nothing either way.
bool SaysAbsent(int error) {
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP || error == ENAMETOOLONG;
}

// A file that cannot be looked at is not taken for missing: the desktop
// the session names would be passed over for one that may lie under it.
// Starting it says whether it is there.
bool IsExecutableFile(const std::string& path) {
    struct stat info;
    if (host::calls.stat(path.c_str(), &info) != 0)
        return !SaysAbsent(errno);
    return S_ISREG(info.st_mode) && (host::calls.access(path.c_str(), X_OK) == 0 || !SaysAbsent(errno));
}

// The folders posix_spawnp searches: PATH's, where an empty entry is the
// working folder, or the C library's default without PATH.
std::string_view SearchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/bin:/usr/bin";
}

}  // namespace

bool RunHelper(std::vector<std::string> argv) {
    return Run(argv, nullptr);
}

bool RunHelperForOutput(std::vector<std::string> argv, std::string* output) {
    output->clear();
    return Run(argv, output);
}

void EndRunningHelper() {
    pid_t pid = runningHelper.load();
    if (pid > 0)
        host::calls.kill(-pid, SIGKILL);
}

bool HelperIsInstalled(const char* program) {
    for (std::string_view folder : SeparatedParts(SearchPath(), ':'))
        if (IsExecutableFile(std::string(folder.empty() ? "." : folder) + "/" + program))
            return true;
    NoteChangeFailure(std::string(program) + " is not installed (not found on PATH)");
    return false;
}

#include "command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a setter that decodes and scales a large picture, short
// enough that a hung one cannot freeze the rotation.
constexpr auto kCommandTimeLimit = std::chrono::seconds(5);
constexpr auto kLongestPoll = std::chrono::milliseconds(50);

std::string_view CommandSetting() {
    const char* setting = std::getenv("OS2_DESKTOP_COMMAND");
    return setting != nullptr ? setting : "";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsEscapableInDoubleQuotes(char c) {
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

// After a backslash outside quotes: the next character, or nothing for a
// line feed (the lines join).
bool ReadEscaped(std::string_view text, std::size_t* pos, std::string* word) {
    if (*pos == text.size())
        return false;
    char c = text[(*pos)++];
    if (c != '\n')
        word->push_back(c);
    return true;
}

bool ReadSingleQuoted(std::string_view text, std::size_t* pos, std::string* word) {
    std::size_t end = text.find('\'', *pos);
    if (end == std::string_view::npos)
        return false;
    word->append(text.substr(*pos, end - *pos));
    *pos = end + 1;
    return true;
}

bool ReadDoubleQuoted(std::string_view text, std::size_t* pos, std::string* word) {
    while (*pos < text.size()) {
        char c = text[(*pos)++];
        if (c == '"')
            return true;
        if (c == '\\' && *pos < text.size() && IsEscapableInDoubleQuotes(text[*pos])) {
            c = text[(*pos)++];
            if (c == '\n')
                continue;  // the lines join
        }
        word->push_back(c);
    }
    return false;
}

// One word, from *pos up to the next blank outside quotes. `quoted` tells an
// empty word given as '' or "" from no word at all.
bool ReadWord(std::string_view text, std::size_t* pos, std::string* word, bool* quoted) {
    while (*pos < text.size() && !IsBlank(text[*pos])) {
        char c = text[(*pos)++];
        bool ok = true;
        if (c == '\'' || c == '"') {
            *quoted = true;
            ok = c == '\'' ? ReadSingleQuoted(text, pos, word) : ReadDoubleQuoted(text, pos, word);
        } else if (c == '\\') {
            ok = ReadEscaped(text, pos, word);
        } else {
            word->push_back(c);
        }
        if (!ok)
            return false;
    }
    return true;
}

std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// The command gets /dev/null for the console's three descriptors and none of
// our others, default signal handling, and a session of its own so that the
// terminal's Ctrl+C and hang-up do not reach it.
bool Spawn(std::vector<std::string>& words, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<char*> argv = ArgumentVector(words);
    int error = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

// Whether the command exited with status 0, or nothing when it is still
// running at the deadline. Polls with growing pauses, so that a quick setter
// is seen at once.
std::optional<bool> ExitedCleanlyBy(pid_t pid, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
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

// Commands that outlived their wait; reaped once they end, so that no
// zombies pile up.
std::vector<pid_t>& Stragglers() {
    static std::vector<pid_t> stragglers;
    return stragglers;
}

void ReapStragglers() {
    std::erase_if(Stragglers(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

bool CommandDesktopIsSet() {
    return !CommandSetting().empty();
}

bool SplitCommandWords(std::string_view text, std::vector<std::string>* words) {
    words->clear();
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (pos == text.size())
            return true;
        std::string word;
        bool quoted = false;
        if (!ReadWord(text, &pos, &word, &quoted))
            return false;
        if (!word.empty() || quoted)
            words->push_back(std::move(word));
    }
}

bool SetBackgroundByCommand(const std::string& hostPath) {
    // One command that hangs is left to finish; starting more beside it
    // would pile up one process a change.
    ReapStragglers();
    if (!Stragglers().empty())
        return false;
    std::vector<std::string> words;
    if (!SplitCommandWords(CommandSetting(), &words) || words.empty())
        return false;
    words.push_back(hostPath);
    pid_t pid = 0;
    if (!Spawn(words, &pid))
        return false;
    std::optional<bool> exitedCleanly = ExitedCleanlyBy(pid, Clock::now() + kCommandTimeLimit);
    if (!exitedCleanly) {
        Stragglers().push_back(pid);
        return false;
    }
    return *exitedCleanly;
}

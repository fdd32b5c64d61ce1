// The real kelvane in a pseudo-terminal of its own, as a shell would start
// it: the session leader on its terminal, with the environment it is given
// and no core dump when a signal ends it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

class ProgramInTerminal {
public:
    // `environment` entries are NAME=VALUE; nothing else is passed on.
    ProgramInTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);
    ~ProgramInTerminal();
    ProgramInTerminal(const ProgramInTerminal&) = delete;
    ProgramInTerminal& operator=(const ProgramInTerminal&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void Type(const std::string& bytes);
    // Waits until the terminal has shown `text`, carriage returns dropped.
    bool WaitForText(const std::string& text, std::chrono::seconds deadline);
    // Waits until the program has put the terminal in its own mode.
    bool WaitForKeyboard(std::chrono::seconds deadline);
    // The wait status once the program has ended; -1 when it outlives the deadline.
    int WaitForEnd(std::chrono::seconds deadline);
    // Reads what the terminal has shown, waiting at most `milliseconds` for it.
    void Drain(int milliseconds);

    termios Settings() const;
    const termios& SettingsBefore() const { return before_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    termios before_{};
    std::string shown_;
    bool ended_ = false;
    int status_ = -1;
};

bool SameSettings(const termios& a, const termios& b);

// A folder of the test's own, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes `bytes` to `path`, with the mode given.
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
std::string ReadFile(const std::string& path);

// The real kelvane in a pseudo-terminal of its own, as a shell would start
// it: the session leader on its terminal, with the environment it is given
// and no core dump when a signal ends it; as another user when asked.
#pragma once

#include "identity.h"
#include "terminal_settings.h"

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ProgramInTerminal {
public:
    struct Where {
        std::string folder{};            // its working folder; empty: ours
        std::string stdoutFile{};        // when set, its standard output goes to this file
        std::string stderrFile{};        // and its standard error to this one
        std::optional<Identity> user{};  // who it runs as; empty: us
    };

    // `arguments` follow the program's name; `environment` entries are
    // NAME=VALUE, and nothing else is passed on.
    ProgramInTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const Where& where);
    ProgramInTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : ProgramInTerminal(arguments, environment, Where{}) {}
    ~ProgramInTerminal();
    ProgramInTerminal(const ProgramInTerminal&) = delete;
    ProgramInTerminal& operator=(const ProgramInTerminal&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void Type(const std::string& bytes);
    void Signal(int signal) const;
    // Waits until the terminal has shown `text`, carriage returns dropped.
    bool WaitForText(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(20));
    // Waits until the program has put the terminal in its own mode.
    bool WaitForKeyboard(std::chrono::seconds deadline = std::chrono::seconds(20));
    // The wait status once the program has ended, with all it showed read;
    // -1 when it outlives the deadline.
    int WaitForEnd(std::chrono::seconds deadline = std::chrono::seconds(20));
    // Reads what the terminal has shown, waiting at most `milliseconds` for it.
    void Drain(int milliseconds);

    // What the terminal has shown so far, carriage returns kept.
    const std::string& Screen() const { return screen_; }
    // The terminal's settings as they are now, and as they were before the program ran.
    termios Settings() const;
    const termios& SettingsBefore() const { return before_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    termios before_{};
    std::string screen_;
    bool ended_ = false;
    int status_ = -1;
};

// A private Xvfb for a test: on a display of its own, started with -noreset
// so the background outlives its last client, and always stopped when it
// goes. Xlib stays out of this header: its macros (None, Bool) clash with
// the test framework's names.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class Xvfb {
public:
    // On a display number the server finds free, or on `number` when given;
    // `options` follow ours on its command line (screens, extensions).
    // started() tells whether the server came up.
    explicit Xvfb(const std::vector<std::string>& options, int number = -1);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool started() const { return number_ >= 0; }
    int number() const { return number_; }
    std::string name() const { return ":" + std::to_string(number_); }
    // The server's process, for a test that stops it; -1 when none runs.
    pid_t pid() const { return pid_; }
    // Makes this server the one that DISPLAY names.
    void Select() const;
    // Ends the server at once, as a crash would, and reaps it.
    void Kill();
    // Stops the server (SIGSTOP), as a hung one: it takes connections and
    // requests into its sockets and answers none, until it is continued.
    // False when it could not be seen stopped.
    bool Stop() const;
    void Continue() const;

private:
    pid_t pid_ = -1;
    int number_ = -1;
};

// An Xvfb on a display number of our own, away from those that servers pick
// for themselves from 0 up, so that no other test takes the number while our
// server is down; null when none could be started.
std::unique_ptr<Xvfb> StartOnOwnDisplay(const std::vector<std::string>& options);

// Runs a program of the X utilities against `server`; true when it exits 0.
bool RunAgainst(const Xvfb& server, const std::vector<std::string>& command);

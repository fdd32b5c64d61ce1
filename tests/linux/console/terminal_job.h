// A child on a pseudo-terminal of its own, started the way a shell starts a
// job: in its own process group, under a session leader that can hand it the
// terminal later. Its standard input and output are /dev/null, so it reaches
// the terminal only as its controlling terminal. It runs one console call
// per command line and answers each with one line.
#pragma once

#include "terminal_settings.h"

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>

class TerminalJob {
public:
    enum class Start { Foreground, Background };
    static constexpr unsigned short kRows = 30;
    static constexpr unsigned short kColumns = 100;

    // `adjust` may change the terminal's settings before the job starts.
    explicit TerminalJob(Start start, void (*adjust)(termios&) = nullptr);
    ~TerminalJob();
    TerminalJob(const TerminalJob&) = delete;
    TerminalJob& operator=(const TerminalJob&) = delete;

    // Commands (answers in brackets):
    //   peek, nowait        KbdPeek, KbdCharIn(IO_NOWAIT)  [key C S | none | error N]
    //   charin              KbdCharIn(IO_WAIT)             [key C S | error N]
    //   await               KbdPeek until a key waits      [key C S | timeout]
    //   getstatus           KbdGetStatus                   [mask M | error N]
    //   setstatus M         KbdSetStatus with mask M       [rc N]
    //   mode CB             VioGetMode with cb CB          [rc N cb C col X row Y type T color K]
    //   cells C A N ROW COL VioWrtNCell, character and attribute as numbers  [rc N]
    //   cursor ROW COL      VioSetCurPos                   [rc N]
    //   readback            VioGetCurPos, VioReadCellStr   [rc N N]
    //   dosexit N           DosExit(EXIT_PROCESS, N)
    //   abort               abort()
    // Empty (and a test failure) when no answer comes in time.
    std::string Ask(const std::string& command);
    void Send(const std::string& command);
    std::string Answer();

    void Type(const std::string& bytes);
    void BringToForeground();

    // The terminal's settings now, and as they were before the job started.
    termios Settings() const;
    const termios& initial() const { return initial_; }
    // Waits until the settings satisfy `wanted`; false if they never do.
    bool AwaitSettings(const std::function<bool(const termios&)>& wanted) const;

    // What the job wrote to the terminal, up to and including `ending`.
    std::string AwaitScreen(const std::string& ending);

    bool AwaitStopped() const;
    pid_t pid() const { return job_; }
    // The job's end: its exit status, or 128 + the signal that ended it;
    // -1 if it does not end in time.
    int AwaitEnd();

private:
    int master_ = -1;
    int commands_ = -1;
    int answers_ = -1;
    pid_t leader_ = -1;
    pid_t job_ = -1;
    termios initial_{};
    std::string answered_;
    std::string screen_;
};

#include "console.h"
#include "base/host_calls.h"
#include "process_end.h"
#include "base/signal_actions.h"
#include "base/signals_held.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

int terminal = -1;
termios savedSettings;  // the terminal as found; meaningful while modeApplied
volatile sig_atomic_t modeApplied = 0;
volatile sig_atomic_t inputSignalled = 1;  // set by SIGIO; read at least once first
bool inputSignals = false;                 // whether the terminal raises SIGIO for us
KeyboardMode keyboardMode{false, false};

// The signals whose handlers touch the terminal's settings from outside the
// normal flow; held off while those settings change.
sigset_t TerminalSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        sigaddset(&set, number);
    return set;
}

// No echo, no waiting for Enter, Enter as 13; Ctrl+C still ends the program
// unless the keyboard is in binary mode.
termios RunningSettings() {
    termios settings = savedSettings;
    settings.c_lflag &= ~(ICANON | ECHO | ECHONL);
    if (keyboardMode.echo)
        settings.c_lflag |= ECHO;
    if (keyboardMode.binary)
        settings.c_lflag &= ~ISIG;
    settings.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

bool InForeground() {
    return host::calls.tcgetpgrp(terminal) == getpgrp();
}

// Async-signal-safe: the stop handler calls it when the program continues.
void TakeTerminal() {
    SignalsHeld held(TerminalSignals());
    if (modeApplied || !InForeground())
        return;
    if (host::calls.tcgetattr(terminal, &savedSettings) != 0)
        return;
    termios running = RunningSettings();
    modeApplied = 1;  // before the change, so a signal in between restores
    if (host::calls.tcsetattr(terminal, TCSANOW, &running) != 0)
        modeApplied = 0;
    inputSignalled = 1;  // what was typed before now raised no signal
}

void OnInput(int) {
    inputSignalled = 1;
}

// Ctrl+Z: the shell gets its terminal settings back while the program is
// stopped, and the program takes its own again when it continues in front.
void OnStopSignal(int) {
    int savedErrno = errno;
    RestoreConsole();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, nullptr);
    raise(SIGTSTP);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until continued
    InstallHandler(SIGTSTP, OnStopSignal, TerminalSignals());
    TakeTerminal();
    errno = savedErrno;
}

// A signal ignored at start (nohup, a background job of a plain shell)
// stays ignored. Reads and setting changes from the background must never
// stop the program: with SIGTTIN ignored a background read fails instead.
void WatchSignals() {
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    const sigset_t mask = TerminalSignals();
    sigset_t none;
    sigemptyset(&none);
    InstallHandler(SIGIO, OnInput, none);
    struct sigaction stop {};
    sigaction(SIGTSTP, nullptr, &stop);
    if (!Ignored(stop))
        InstallHandler(SIGTSTP, OnStopSignal, mask);
}

// Every ending puts the terminal back first; a service has no terminal,
// and its stop still ends what it started.
int OpenConsole() {
    TidyAtEnd(RestoreConsole);
    int handle = host::calls.open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0)
        return -1;
    terminal = handle;
    WatchSignals();
    // Input raises SIGIO for us alone; our descriptor is our own, so the flag
    // does not reach the shell's.
    bool owned = host::calls.fcntl(handle, F_SETOWN, getpid()) == 0;
    int flags = host::calls.fcntl(handle, F_GETFL);
    inputSignals = owned && flags >= 0 && host::calls.fcntl(handle, F_SETFL, flags | O_ASYNC) == 0;
    TakeTerminal();
    return handle;
}

}  // namespace

int ConsoleHandle() {
    static const int handle = OpenConsole();
    return handle;
}

void RestoreConsole() {
    if (!modeApplied)
        return;
    host::calls.tcsetattr(terminal, TCSANOW, &savedSettings);
    modeApplied = 0;
}

bool InputMayWait() {
    if (!modeApplied || !inputSignals)
        return true;
    // Cleared only once seen set: a signal landing after the test has data
    // behind it that the read which follows will take.
    if (!inputSignalled)
        return false;
    inputSignalled = 0;
    return true;
}

void NoteInputLeft() {
    inputSignalled = 1;
}

KeyboardMode CurrentKeyboardMode() {
    return keyboardMode;
}

bool SetKeyboardMode(KeyboardMode mode) {
    SignalsHeld held(TerminalSignals());
    KeyboardMode previous = keyboardMode;
    keyboardMode = mode;
    if (!modeApplied) {
        AdoptConsole();
        return true;
    }
    termios running = RunningSettings();
    if (host::calls.tcsetattr(terminal, TCSANOW, &running) == 0)
        return true;
    keyboardMode = previous;
    return false;
}

void AdoptConsole() {
    if (!modeApplied && terminal >= 0)
        TakeTerminal();
}

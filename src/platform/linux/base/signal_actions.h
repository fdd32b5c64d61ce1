// Signal handlers installed the same way everywhere.
#pragma once

#include <signal.h>

// Installs `handler` for signal `number`, with `mask` held off while it
// runs; a call the signal interrupts is restarted.
inline void InstallHandler(int number, void (*handler)(int), const sigset_t& mask) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

// Whether `action` ignores its signal.
inline bool Ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

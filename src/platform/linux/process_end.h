// How the process ends, whichever way it ends: the terminal put back as it
// was found, and what it started ended with it (the desktop helper running
// and its process group).
#pragma once

#include <signal.h>

// Puts the terminal back and ends the desktop helper running. Safe inside a
// signal handler.
void TidyBeforeEnd();

// Makes every signal that ends the process by default tidy first, then end
// the process by the signal's own action, so the exit status shows the
// signal. A signal ignored at start (nohup, a background job of a plain
// shell) stays ignored. `held` is held off while a handler runs. SIGPIPE is
// ignored: no write to a socket or pipe ends the program.
void TidyOnEndingSignals(const sigset_t& held);

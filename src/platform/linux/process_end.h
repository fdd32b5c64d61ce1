// How the process ends, whichever way it ends: each room that leaves
// something behind (the terminal's settings, a desktop helper running)
// registers a tidy, and every ending runs them all.
#pragma once

// Puts back what its room changed; safe inside a signal handler, and
// harmless when there is nothing to put back.
using EndTidy = void (*)();

// Adds `tidy` to what every ending runs; adding it again changes nothing.
// The first tidy added makes every signal that ends the process by default
// tidy first, then end the process by the signal's own action, so the exit
// status shows the signal. A signal ignored then (nohup, a background job
// of a plain shell) stays ignored. SIGPIPE is ignored: no write to a socket
// or pipe ends the program.
void TidyAtEnd(EndTidy tidy);

// Runs every tidy added. Safe inside a signal handler.
void TidyBeforeEnd();

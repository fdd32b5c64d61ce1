// The controlling terminal, shared by the Vio and Kbd calls and by DosExit.
#pragma once

// The terminal's descriptor, opened once on first use; -1 without a terminal.
int ConsoleHandle();

// Puts back the terminal settings found before the program changed them.
// Safe inside a signal handler; does nothing when nothing was changed.
void RestoreConsole();

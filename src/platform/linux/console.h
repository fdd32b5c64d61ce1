// The controlling terminal, shared by the Vio and Kbd calls and by the
// process's end.
#pragma once

// The terminal's descriptor, opened once on first use; -1 without a terminal.
int ConsoleHandle();

// Puts back the terminal settings found before the program changed them.
// Safe inside a signal handler; does nothing when nothing was changed.
void RestoreConsole();

// The keyboard's mode as KbdSetStatus sets it. The program starts with echo
// off in ASCII mode (Ctrl+C ends it); binary mode passes Ctrl+C as a key.
struct KeyboardMode {
    bool echo;
    bool binary;
};
KeyboardMode CurrentKeyboardMode();
// Takes effect at once in the foreground, else once the program gets there.
// False, with the mode as it was, when the terminal refuses the change.
bool SetKeyboardMode(KeyboardMode mode);

// Whether input may have arrived since the last call. The terminal signals
// each arrival while the program holds it, so an idle peek needs no system
// call; elsewhere (no mode in place yet, or a terminal that could not be set
// to signal) the answer is always yes.
bool InputMayWait();
// Says input may still wait, after a read that took only part of it.
void NoteInputLeft();

// Puts the terminal in the program's mode if the program is in the
// foreground and has not done so yet (it started in the background, or
// came back from a stop). Costs nothing once the mode is in place.
void AdoptConsole();

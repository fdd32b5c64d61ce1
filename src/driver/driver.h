// Start-up, the rotation loop and shutdown.
#pragma once

#include "os2api.h"

extern char BitmapDirectory[256];
extern LONG ChangeInterval;
extern LONG LastChangeTime;
extern int ForceChange;

// The interval argument's value: optional blanks, an optional sign, decimal
// digits up to the first other byte; 0 when there are none. Digits beyond
// the 32-bit range give the largest (or smallest) 32-bit value.
LONG ConvertInterval(const char* text);

// Changes the background on time or on demand until Q is pressed.
void RunRotationLoop();

// The whole program from start-up to shutdown; the exit status.
int RunKelvane(int argc, char** argv);

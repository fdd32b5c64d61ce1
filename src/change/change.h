// One background change: the random pick and the desktop's new background.
#pragma once

#include "os2api.h"

extern LONG CurrentIndex;
extern LONG PreviousIndex;
extern char SetupString[256];
extern HAB AnchorBlock;
extern HMQ MessageQueue;
extern HOBJECT DesktopObject;

void SeedGenerator(ULONG seed);
// The next value of the generator, 0 .. 2^31 - 1.
LONG DrawRandom();

void PickNextPicture();
void SetDesktopBackground();

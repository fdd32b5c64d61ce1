#include "change/change.h"

#include "catalogue/catalogue.h"

#include <cstring>

LONG CurrentIndex;
LONG PreviousIndex;
char SetupString[256];
HAB AnchorBlock;
HMQ MessageQueue;
HOBJECT DesktopObject;

// Knuth's MMIX linear congruential generator; the top 31 bits of its state
// are the value drawn, since the low bits of an LCG repeat quickly.
static std::uint64_t GeneratorState;

void SeedGenerator(ULONG seed) {
    GeneratorState = seed;
}

LONG DrawRandom() {
    GeneratorState = GeneratorState * 6364136223846793005u + 1442695040888963407u;
    return static_cast<LONG>(GeneratorState >> 33);
}

void PickNextPicture() {
    LONG pictures = SlotCount - 1;
    // With fewer than two pictures slot 0 is the only candidate: drawing
    // again could never leave it, so it is taken even if it was the last.
    do
        CurrentIndex = pictures == 0 ? 0 : DrawRandom() % pictures;
    while (CurrentIndex == PreviousIndex && pictures >= 2);
    PreviousIndex = CurrentIndex;
}

static const char SetupKeyword[] = "BACKGROUND=";

// False when the text would not fit the buffer: a cut-off path could name
// another file, so such a name is never sent.
static bool ComposeSetupString() {
    const char* name = BitmapCatalogue + NameSlotSize * CurrentIndex;
    std::size_t length = std::strlen(SetupKeyword) + std::strlen(CatalogueDirectory) + std::strlen(name);
    if (length >= sizeof SetupString)
        return false;
    std::strcpy(SetupString, SetupKeyword);
    std::strcat(SetupString, CatalogueDirectory);
    std::strcat(SetupString, name);
    return true;
}

void SetDesktopBackground() {
    AnchorBlock = WinInitialize(0);
    MessageQueue = WinCreateMsgQueue(AnchorBlock, 0);
    DesktopObject = WinQueryObject("<WP_DESKTOP>");
    if (ComposeSetupString())
        WinSetObjectData(DesktopObject, SetupString);
    WinDestroyMsgQueue(MessageQueue);
    WinTerminate(AnchorBlock);
}

/*
 * Two searches fill the table: the first counts the names that fit, the second copies them into a
 * zeroed block of that size. The count includes one slot beyond the pictures. A new scan
 * overwrites the pointer to the block, so ReleaseCatalogue has to run before it.
 */
#include "catalogue/catalogue.h"

#include <cstdio>
#include <cstring>

char* BitmapCatalogue;
LONG SlotCount;
const LONG SlotLimit = 30;
char CatalogueDirectory[NameSlotSize];
SearchRecord SearchBlock;

// Stands in for the table when no memory is left: one slot, the empty name.
static char EmptyCatalogue[NameSlotSize];

// A 255-character name fills the search record but cannot fit a slot with
// its terminator; such a file is passed over.
static bool NameFitsSlot() {
    return std::strlen(SearchBlock.name) < NameSlotSize;
}

static bool FindFirstFitting(const char* pattern) {
    bool found = StartFileSearch(pattern, &SearchBlock, FILE_NORMAL) == 0;
    while (found && !NameFitsSlot())
        found = ContinueFileSearch(&SearchBlock) == 0;
    return found;
}

static bool FindNextFitting() {
    bool found;
    do
        found = ContinueFileSearch(&SearchBlock) == 0;
    while (found && !NameFitsSlot());
    return found;
}

static void CopyNameToSlot(LONG slot) {
    // A search that ended on an overlong name leaves it in SearchBlock, so the length is tested
    // again before the unbounded copy.
    if (NameFitsSlot())
        std::strcpy(BitmapCatalogue + NameSlotSize * slot, SearchBlock.name);
}

void ScanBitmapDirectory(const char* directory) {
    char SearchPattern[256];
    std::snprintf(CatalogueDirectory, sizeof CatalogueDirectory, "%s", directory);
    std::snprintf(SearchPattern, sizeof SearchPattern, "%s*.bmp", directory);

    // Starting at 1 accounts for the extra slot: three fitting files give a SlotCount of 4, and
    // the limit of 30 stops at 29 pictures.
    LONG counter = 1;
    for (bool found = FindFirstFitting(SearchPattern); found; found = FindNextFitting())
        if (++counter == SlotLimit)
            break;
    SlotCount = counter;

    BitmapCatalogue = static_cast<char*>(AllocateZeroed(std::size_t(SlotCount) * NameSlotSize));
    if (BitmapCatalogue == nullptr) {
        SlotCount = 1;
        BitmapCatalogue = EmptyCatalogue;
        return;
    }

    bool found = FindFirstFitting(SearchPattern);
    CopyNameToSlot(0);
    for (LONG slot = 1; found && slot <= SlotCount - 2; ++slot) {
        found = FindNextFitting();
        if (found)
            CopyNameToSlot(slot);
    }
}

void ReleaseCatalogue() {
    // EmptyCatalogue is static storage that AllocateZeroed did not supply, so it must not reach
    // ReleaseBlock.
    if (BitmapCatalogue != nullptr && BitmapCatalogue != EmptyCatalogue)
        ReleaseBlock(BitmapCatalogue);
}

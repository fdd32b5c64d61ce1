// The table of picture names the rotator chooses from.
#pragma once

#include "services.h"

#define NameSlotSize 255

// SlotCount slots of NameSlotSize bytes back to back; the last one holds no picture.
extern char* BitmapCatalogue;
extern LONG SlotCount;
extern const LONG SlotLimit;
extern char CatalogueDirectory[NameSlotSize];
extern SearchRecord SearchBlock;

// Lists the normal files of `directory` (ending in a backslash) that match *.bmp.
void ScanBitmapDirectory(const char* directory);
void ReleaseCatalogue();

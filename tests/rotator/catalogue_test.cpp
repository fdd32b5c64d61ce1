/*
 * Checks how a directory scan fills the table of picture names. A scan searches twice: the first
 * pass counts the names and so fixes the number of slots, the second copies them into a zeroed
 * block that has one slot more than the count. The tests serve listings to a fake file search,
 * scan, and read the table back; a second listing is what the second pass finds. Tests that scan
 * again release the table in between.
 */
#include "catalogue/catalogue.h"

#include "fake_os2.h"
#include "fake_services.h"

#include <gtest/gtest.h>

namespace {

const char Directory[] = "C:\\OS2\\BITMAP\\";

// Reads up to the first zero byte, so an unused slot gives an empty string.
std::string Slot(LONG slot) {
    return BitmapCatalogue + NameSlotSize * slot;
}

std::vector<std::string> Names(int count, const char* stem = "PIC") {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(stem + std::to_string(i) + ".BMP");
    return names;
}

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { fake::services::Reset(); }
    void Scan(std::vector<std::vector<std::string>> listings) {
        fake::services::ServeListings(std::move(listings));
        ScanBitmapDirectory(Directory);
    }
};

TEST_F(Catalogue, NoPictureGivesOneEmptySlot) {
    Scan({{}});
    EXPECT_EQ(SlotCount, 1);
    EXPECT_EQ(Slot(0), "");
    EXPECT_STREQ(CatalogueDirectory, Directory);
    EXPECT_EQ(fake::CallsStartingWith("AllocateZeroed"), (std::vector<std::string>{"AllocateZeroed 255"}));
    // The second pass runs even when the first counted nothing.
    EXPECT_EQ(fake::CallsStartingWith("StartFileSearch"),
              (std::vector<std::string>{"StartFileSearch C:\\OS2\\BITMAP\\*.bmp 0",
                                        "StartFileSearch C:\\OS2\\BITMAP\\*.bmp 0"}));
}

TEST_F(Catalogue, PicturesFillTheSlotsInSearchOrderAndTheLastStaysEmpty) {
    Scan({{"ONE.BMP"}});
    EXPECT_EQ(SlotCount, 2);
    EXPECT_EQ(Slot(0), "ONE.BMP");
    EXPECT_EQ(Slot(1), "");
    ReleaseCatalogue();

    Scan({Names(29)});
    EXPECT_EQ(SlotCount, 30);
    EXPECT_EQ(Slot(0), "PIC0.BMP");
    EXPECT_EQ(Slot(28), "PIC28.BMP");
    // Compares all the slot's bytes, since Slot would stop at the first zero and miss leftovers
    // behind it.
    EXPECT_EQ(std::string(BitmapCatalogue + NameSlotSize * 29, NameSlotSize), std::string(NameSlotSize, '\0'));
}

TEST_F(Catalogue, ThirtyOrMoreKeepTheFirstTwentyNineWithoutAskingForMore) {
    Scan({Names(40)});
    EXPECT_EQ(SlotCount, 30);
    EXPECT_EQ(Slot(28), "PIC28.BMP");
    EXPECT_EQ(Slot(29), "");
    // 28 continuations in each pass: the 30th match is never asked for.
    EXPECT_EQ(fake::CallsStartingWith("ContinueFileSearch").size(), 2u * 28);
}

// The name of the last match outlives the table: SEA.BMP, matched last by the first scan, lands in
// slot 0 though the second scan finds nothing.
TEST_F(Catalogue, AnEmptyRescanKeepsTheLastMatchedNameInSlotZero) {
    Scan({{"SKY.BMP", "SEA.BMP"}});
    ReleaseCatalogue();
    Scan({{}});
    EXPECT_EQ(SlotCount, 1);
    EXPECT_EQ(Slot(0), "SEA.BMP");
}

TEST_F(Catalogue, FilesThatVanishBetweenThePassesLeaveEmptySlots) {
    // Three names counted make four slots; the second pass fills only the first, and the zeroed
    // block leaves the others empty.
    Scan({{"A.BMP", "B.BMP", "C.BMP"}, {"A.BMP"}});
    EXPECT_EQ(SlotCount, 4);
    EXPECT_EQ(Slot(0), "A.BMP");
    EXPECT_EQ(Slot(1), "");
    EXPECT_EQ(Slot(2), "");
}

TEST_F(Catalogue, FilesThatAppearBetweenThePassesAreNotCatalogued) {
    Scan({{"A.BMP"}, {"A.BMP", "B.BMP", "C.BMP"}});
    EXPECT_EQ(SlotCount, 2);
    EXPECT_EQ(Slot(0), "A.BMP");
    EXPECT_EQ(Slot(1), "");
    ReleaseCatalogue();

    // Only a table that counted nothing takes the first match into slot 0.
    Scan({{}, {"NEW.BMP", "B.BMP"}});
    EXPECT_EQ(SlotCount, 1);
    EXPECT_EQ(Slot(0), "NEW.BMP");
}

// A slot is 255 bytes, so 254 letters and the closing zero just fit and 255 letters do not. The
// long name leaves no gap: C.BMP moves up to slot 1, and two names make three slots.
TEST_F(Catalogue, ANameTooLongForASlotIsPassedOverInBothPasses) {
    std::string longest(254, 'a');
    std::string tooLong(255, 'b');
    Scan({{longest, tooLong, "C.BMP"}});
    EXPECT_EQ(SlotCount, 3);
    EXPECT_EQ(Slot(0), longest);
    EXPECT_EQ(BitmapCatalogue[254], '\0');
    EXPECT_EQ(Slot(1), "C.BMP");
    ReleaseCatalogue();

    // A stale name that does not fit is not copied either.
    Scan({{tooLong}, {}});
    EXPECT_EQ(SlotCount, 1);
    EXPECT_EQ(Slot(0), "");
}

// Slot 0 must stay readable without a block, and the release must not free what was never
// allocated.
TEST_F(Catalogue, AFailedAllocationLeavesOneEmptySlotAndNothingToFree) {
    fake::services::AllocationFails = true;
    Scan({{"A.BMP", "B.BMP"}});
    EXPECT_EQ(SlotCount, 1);
    EXPECT_EQ(Slot(0), "");
    ReleaseCatalogue();
    EXPECT_TRUE(fake::CallsStartingWith("ReleaseBlock").empty());
}

TEST_F(Catalogue, ReleaseBeforeAnyScanDoesNothing) {
    ReleaseCatalogue();
    EXPECT_TRUE(fake::Calls().empty());
}

}  // namespace

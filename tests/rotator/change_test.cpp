/*
 * Checks which picture is picked next and how its name is sent to the desktop. PickNextPicture
 * moves CurrentIndex within the catalogue, and SetDesktopBackground joins the directory and the
 * name in that slot into SetupString and passes it to the desktop object. The indexes, the
 * generator's state and the catalogue are globals, so SetUp resets the indexes and the seed before
 * each test. The fakes record the system calls in order.
 */
#include "change/change.h"

#include "catalogue/catalogue.h"
#include "fake_os2.h"
#include "fake_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

class Change : public ::testing::Test {
protected:
    void SetUp() override {
        fake::services::Reset();
        CurrentIndex = 0;
        PreviousIndex = 0;
        SeedGenerator(12345);
    }
    // Leaves CurrentIndex and PreviousIndex alone, as the tests of a shrunk or re-read catalogue
    // depend on the old position surviving the new scan.
    void Catalogue(std::vector<std::string> names, const char* directory = "C:\\OS2\\BITMAP\\") {
        ReleaseCatalogue();
        fake::services::ServeListings({std::move(names)});
        ScanBitmapDirectory(directory);
    }
    // The slots that `changes` picks in a row.
    std::vector<LONG> Picks(int changes) {
        std::vector<LONG> slots;
        for (int i = 0; i < changes; ++i) {
            PickNextPicture();
            // The next pick avoids PreviousIndex, so it has to have caught up by the time a pick
            // returns.
            EXPECT_EQ(CurrentIndex, PreviousIndex);
            slots.push_back(CurrentIndex);
        }
        return slots;
    }
};

// The indexes start at 0, so slot 0 counts as already shown. With two pictures that leaves one
// choice each time, whatever the seed.
TEST_F(Change, TwoPicturesAlternateStartingWithTheSecond) {
    Catalogue({"A.BMP", "B.BMP"});
    EXPECT_EQ(Picks(6), (std::vector<LONG>{1, 0, 1, 0, 1, 0}));
}

TEST_F(Change, NoSlotRepeatsAndOnlyPictureSlotsAreChosen) {
    Catalogue({"A", "B", "C", "D", "E"});
    for (ULONG seed : {0u, 1u, 0xFFFFFFFFu, 1766371200u}) {
        SeedGenerator(seed);
        CurrentIndex = PreviousIndex = 0;
        std::vector<LONG> slots = Picks(500);
        EXPECT_NE(slots.front(), 0);
        std::set<LONG> seen(slots.begin(), slots.end());
        // Five pictures make six slots; slot 5 is the empty one at the end and must not be picked.
        EXPECT_EQ(seen, (std::set<LONG>{0, 1, 2, 3, 4})) << seed;
        for (std::size_t i = 1; i < slots.size(); ++i)
            ASSERT_NE(slots[i], slots[i - 1]) << seed;
    }
}

TEST_F(Change, TheGeneratorYieldsThirtyOneBitValuesFromTheFullSeed) {
    SeedGenerator(7);
    LONG first = DrawRandom();
    // The two seeds differ only in their top bit, so equal first values would mean that bit was
    // dropped.
    SeedGenerator(7 + (1u << 31));
    EXPECT_NE(DrawRandom(), first);
    LONG largest = 0;
    for (int i = 0; i < 1000; ++i) {
        LONG value = DrawRandom();
        ASSERT_GE(value, 0);
        largest = std::max(largest, value);
    }
    EXPECT_GE(largest, LONG(1) << 30) << "the top bit of the 31 is drawn too";
}

// How many values the generator gave since it was seeded with `seed`.
int DrawsSince(ULONG seed, LONG next) {
    // The caller draws `next` while passing it, before this reseeds and loses the generator's
    // position. The result is the number of values that came before it: 0 when nothing had been
    // drawn, -1 when it is not among the first hundred.
    SeedGenerator(seed);
    for (int draws = 0; draws < 100; ++draws)
        if (DrawRandom() == next)
            return draws;
    return -1;
}

TEST_F(Change, AShrunkCatalogueTakesTheFirstCandidateForOneDraw) {
    Catalogue({"A", "B", "C", "D", "E", "F"});
    // The old slot 5 lies outside the three pictures left, so no candidate can repeat it and the
    // first draw stands.
    CurrentIndex = PreviousIndex = 5;
    Catalogue({"A", "B", "C"});
    SeedGenerator(99);
    PickNextPicture();
    EXPECT_LT(CurrentIndex, 3);
    EXPECT_EQ(DrawsSince(99, DrawRandom()), 1);
}

TEST_F(Change, FewerThanTwoPicturesTakeSlotZero) {
    Catalogue({});
    CurrentIndex = PreviousIndex = 4;
    SeedGenerator(99);
    PickNextPicture();
    EXPECT_EQ(CurrentIndex, 0);
    EXPECT_EQ(DrawsSince(99, DrawRandom()), 0) << "no picture, no draw";

    // With a single picture the rule against repeats gives way, and slot 0 is taken each time.
    Catalogue({"ONLY.BMP"});
    EXPECT_EQ(Picks(3), (std::vector<LONG>{0, 0, 0}));
}

TEST_F(Change, ARereadOfTheSameFilesStillAvoidsTheLastSlot) {
    Catalogue({"A", "B", "C"});
    LONG last = Picks(1).back();
    Catalogue({"A", "B", "C"});
    EXPECT_NE(Picks(1).back(), last);
}

TEST_F(Change, SetDesktopBackgroundMakesTheSixCallsInOrder) {
    Catalogue({"SKY.BMP"}, "D:\\OS2\\BITMAP\\");
    fake::ClearCalls();
    SetDesktopBackground();
    SetDesktopBackground();
    // Each change opens and closes its own anchor block and queue, the queue first: the second
    // change gets handle 258 where the first had 257. The 20480 is the desktop handle that the
    // query returned.
    std::vector<std::string> one = {"WinInitialize 0",
                                    "WinCreateMsgQueue 257 0",
                                    "WinQueryObject <WP_DESKTOP>",
                                    "WinSetObjectData 20480 BACKGROUND=D:\\OS2\\BITMAP\\SKY.BMP",
                                    "WinDestroyMsgQueue 4353",
                                    "WinTerminate 257"};
    std::vector<std::string> calls = fake::Calls();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6), one);
    EXPECT_EQ(calls[6], "WinInitialize 0");
    EXPECT_EQ(calls[11], "WinTerminate 258");
    EXPECT_STREQ(SetupString, "BACKGROUND=D:\\OS2\\BITMAP\\SKY.BMP");
}

TEST_F(Change, NamesAreAppendedUnchangedUpToTheBuffersEnd) {
    std::string blanks = "my sky, at dusk.bmp";
    // "BACKGROUND=" is 11 characters and the directory 14, so 230 more make 255, the longest text
    // accepted; 231 would make 256. Both names fit a catalogue slot, so the limit met here is that
    // of SetupString.
    std::string longest(230, 'n');
    std::string tooLong(231, 'n');
    Catalogue({blanks, longest, tooLong});

    CurrentIndex = 0;
    SetDesktopBackground();
    EXPECT_EQ(fake::CallsStartingWith("WinSetObjectData").back(),
              "WinSetObjectData 20480 BACKGROUND=C:\\OS2\\BITMAP\\" + blanks);

    CurrentIndex = 1;
    SetDesktopBackground();
    EXPECT_EQ(std::strlen(SetupString), 255u);

    // A text that would not fit is not sent, cut off or not; the anchor block
    // and queue still open and close.
    fake::ClearCalls();
    CurrentIndex = 2;
    SetDesktopBackground();
    EXPECT_TRUE(fake::CallsStartingWith("WinSetObjectData").empty());
    // These are the six calls of a change without WinSetObjectData.
    EXPECT_EQ(fake::Calls().size(), 5u);
}

// A failed query does not cut the change short: the null handle goes into WinSetObjectData and
// nothing is printed.
TEST_F(Change, ANullDesktopIsPassedOnAndTheChangeReturns) {
    Catalogue({"A.BMP"});
    fake::os2::Desktop = NULLHANDLE;
    SetDesktopBackground();
    EXPECT_EQ(fake::CallsStartingWith("WinSetObjectData").back(),
              "WinSetObjectData 0 BACKGROUND=C:\\OS2\\BITMAP\\A.BMP");
    EXPECT_TRUE(fake::services::Output.empty());
}

}  // namespace

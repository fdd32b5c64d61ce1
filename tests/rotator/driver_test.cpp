/*
 * Runs the whole program loop against a script of clock readings and keys, then checks the output,
 * the recorded calls and the clock times at which the background changed. Two readings are used
 * before the loop: one at the very start and one, after the scan, as the time the first interval
 * counts from. In the loop a waiting key is handled before the clock is read for the due test. A
 * script therefore has to lead to a quit, or the fixture's TearDown reports it.
 */
#include "driver/driver.h"

#include "argv.h"
#include "catalogue/catalogue.h"
#include "change/change.h"
#include "fake_os2.h"
#include "fake_services.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

using fake::Clock;
using fake::Key;

namespace {

using messages::KeyHelp;
using messages::Usage;
const std::string Banner = messages::Greeting;

int RunWith(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "kelvane");
    std::vector<char*> argv = ArgvOf(arguments);
    // argc leaves out the vector's last entry, as the null that ends a C argv is not counted.
    return RunKelvane(int(argv.size() - 1), argv.data());
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        fake::services::Reset();
        // One listing serves both passes of the scan; a test that re-reads the directory supplies
        // one for each pass.
        fake::services::Listings = {{"A.BMP", "B.BMP", "C.BMP"}};
    }
    void TearDown() override { EXPECT_FALSE(fake::ScriptRanOut) << "the loop outlived its script"; }
};

TEST_F(Driver, StartsAndQuitsWithTheExactTranscript) {
    fake::Script = {Clock(1000), Clock(1000), Key('q')};
    EXPECT_EQ(RunWith({}), 0);
    EXPECT_EQ(fake::services::Output, Banner + "\n60 seconds between .bmp change\n" + KeyHelp + "\nShuttingdown...");
    std::vector<std::string> expected = {"ReadClock 1000", "ClearScreen", "QueryBootDrive",
                                         "PrintFormatted Boot Drive is: C:\\OS2\\BITMAP\\\n"};
    std::vector<std::string> calls = fake::Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), expected);
    // The scan runs after the key help, the start time is read after it, and
    // the catalogue is released once at the end.
    auto find = std::find(calls.begin(), calls.end(), "StartFileSearch C:\\OS2\\BITMAP\\*.bmp 0");
    auto help = std::find(calls.begin(), calls.end(), "PrintFormatted \n- To re-read Bitmap directory, press R\n");
    EXPECT_LT(help, find);
    EXPECT_EQ(calls.back(), "ReleaseBlock");
    EXPECT_EQ(fake::CallsStartingWith("ReleaseBlock").size(), 1u);
    // Starting up does not touch the desktop; the first change waits for the interval or the space
    // bar.
    EXPECT_TRUE(fake::CallsStartingWith("Win").empty());
}

TEST_F(Driver, ABadArgumentPrintsTheUsageAndTouchesNothing) {
    // Each of these converts to 0, the interval that is refused, and the valid 30 after it does
    // not help. The last string is written in two parts because \x80 followed directly by 5 would
    // be read as one longer escape.
    for (const char* bad : {"0", "000", "-0", "abc", "+", "-", "+ 5", "", "0x1E",
                            "\x80"
                            "5"}) {
        // Clears the output and calls of the previous argument, which would otherwise add up over
        // the loop.
        SetUp();
        EXPECT_EQ(RunWith({bad, "30"}), 2) << bad;
        EXPECT_EQ(fake::services::Output, Banner + Usage + "\nShuttingdown...") << bad;
        EXPECT_TRUE(fake::CallsStartingWith("StartFileSearch").empty());
        EXPECT_TRUE(fake::CallsStartingWith("ReleaseBlock").empty());
        EXPECT_TRUE(fake::CallsStartingWith("Win").empty());
    }
}

TEST_F(Driver, TheFirstArgumentAloneSetsTheInterval) {
    fake::Script = {Clock(1000), Clock(1000), Key('q')};
    RunWith({"-5", "0", "junk"});
    EXPECT_NE(fake::services::Output.find("\n-5 seconds between .bmp change\n"), std::string::npos);
}

// The letter is counted on from '@', the character before 'A': drive 3 gives C, and the 0 of a
// failed query gives '@' itself. The program carries on with that path.
TEST_F(Driver, AFailedBootDriveQueryUsesTheLetterBeforeA) {
    fake::services::BootDrive = 0;
    fake::Script = {Clock(1000), Clock(1000), Key('q')};
    RunWith({});
    EXPECT_EQ(fake::services::Output.rfind("Boot Drive is: @:\\OS2\\BITMAP\\\n", 0), 0u);
    EXPECT_EQ(fake::CallsStartingWith("StartFileSearch").front(), "StartFileSearch @:\\OS2\\BITMAP\\*.bmp 0");
}

struct Conversion {
    const char* text;
    LONG value;
};

// Reading stops at the first character that is not a digit, so "45abc" is 45 and "0x1E" is 0. A
// sign must touch its digits, a leading zero does not mean octal, and bytes such as \xa0 are not
// blanks. Values out of range stop at INT_MAX or INT_MIN instead of wrapping.
TEST(ConvertInterval, ReadsBlanksSignAndDigitsOnly) {
    const Conversion cases[] = {
        {"45abc", 45},
        {"+7", 7},
        {"  12", 12},
        {"\t\n\v\f\r 9", 9},
        {"010", 10},
        {"-5", -5},
        {"0", 0},
        {"000", 0},
        {"-0", 0},
        {"abc", 0},
        {"+", 0},
        {"-", 0},
        {"+ 5", 0},
        {"- 5", 0},
        {"", 0},
        {"0x1E", 0},
        {"\x80"
         "5",
         0},
        {"\xa0"
         "5",
         0},
        {"++5", 0},
        {"5 6", 5},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(ConvertInterval(c.text), c.value) << '"' << c.text << '"';
}

// ---- The due test ------------------------------------------------------

TEST_F(Driver, ChangesComeOneIntervalApartFromTheChangingPass) {
    // The interval counts from 1000, so 1059 is too early and 1060 is due. That reading becomes
    // the new start, which makes 1120 the next.
    fake::Script = {Clock(1000), Clock(1000), Clock(1000), Clock(1059), Clock(1060),
                    Clock(1061), Clock(1119), Clock(1120), Key('q')};
    RunWith({});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{1060, 1120}));
}

TEST_F(Driver, AnIntervalOfOneChangesOncePerClockSecond) {
    // The jump from 12 to 14 gives one change; the second that was skipped is not made up for.
    fake::Script = {Clock(10), Clock(10), Clock(10), Clock(10), Clock(11), Clock(11), Clock(12), Clock(14), Key('q')};
    RunWith({"1"});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{11, 12, 14}));
}

TEST_F(Driver, ANegativeIntervalChangesOnEveryPass) {
    // The due time lies before the last change, 100 - 5 = 95, so each reading has already passed
    // it.
    fake::Script = {Clock(100), Clock(100), Clock(100), Clock(100), Clock(101), Key('q')};
    RunWith({"-5"});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{100, 100, 101}));
}

// Here the due time, 100 - 1000, falls below zero. Compared as an unsigned number it is huge, so
// no ordinary reading reaches it. The space bar skips the comparison, and after it 600 - 1000 is
// below zero again.
TEST_F(Driver, ANegativeIntervalBeyondTheClockLeavesOnlyTheSpaceBar) {
    fake::Script = {Clock(100), Clock(100), Clock(100), Clock(500), Key(' '), Clock(600), Clock(900), Key('q')};
    RunWith({"-1000"});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{600}));
}

TEST_F(Driver, AFailingClockMakesEveryPassDueUntilItRecovers) {
    // A reading of -1 is huge when taken as unsigned, so it is past the due time of 160. It is
    // also stored as the last change, which makes the next due time -1 + 60 = 59; 200 is past
    // that, and from there the normal interval resumes.
    fake::Script = {Clock(100), Clock(100), Clock(-1),  Clock(-1), Clock(200),
                    Clock(201), Clock(259), Clock(260), Key('q')};
    RunWith({});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{-1, -1, 200, 260}));
}

TEST_F(Driver, TheClockSetBackDelaysAndSetForwardHastens) {
    // After the change at 1060 the next is due at 1120, and stepping back to 1050 does not move
    // that. The jump to 5000 brings a single change, and the interval then runs from there to
    // 5060.
    fake::Script = {Clock(1000), Clock(1000), Clock(1060), Clock(1050), Clock(1119),
                    Clock(1120), Clock(5000), Clock(5059), Clock(5060), Key('q')};
    RunWith({});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{1060, 1120, 5000, 5060}));
}

// ---- Keys --------------------------------------------------------------

TEST_F(Driver, QuitEndsThePassBeforeItsDueTest) {
    // The reading of 1070 would be due, but the quit key is handled before it is read, so no
    // change is made.
    fake::Script = {Clock(1000), Clock(1000), Clock(1030), Key('Q'), Clock(1070)};
    RunWith({});
    EXPECT_TRUE(fake::services::ChangeTimes().empty());
    // Without the polls for a key between them.
    std::vector<std::string> calls = fake::Calls();
    std::erase(calls, "KeyIsWaiting");
    ASSERT_GE(calls.size(), 4u);
    std::vector<std::string> ending(calls.end() - 4, calls.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"ReadClock 1030", "ReadOneKey 81", "PrintFormatted \nShuttingdown...",
                                                "ReleaseBlock"}));
}

TEST_F(Driver, EachSpaceChangesAtOnceAndRestartsTheInterval) {
    // The second space restarts the interval at 1011, so 1070, which is 60 after the first space,
    // is not due and 1071 is.
    fake::Script = {Clock(1000), Clock(1000), Key(' '),    Clock(1010), Key(' '),
                    Clock(1011), Clock(1070), Clock(1071), Key('q')};
    RunWith({});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{1010, 1011, 1071}));
}

TEST_F(Driver, RereadingKeepsTheIntervalAndServesTheSamePass) {
    // The listings are used in pairs, two for the scan at the start and two for the re-read.
    fake::services::Listings = {{"A.BMP", "B.BMP"}, {"A.BMP", "B.BMP"}, {"NEW.BMP"}, {"NEW.BMP"}};
    // The key r does not restart the interval: 1060 is still 60 after the start, and the change
    // due then already shows the new file.
    fake::Script = {Clock(1000), Clock(1000), Clock(1030), Key('r'), Clock(1060), Key('q')};
    RunWith({});
    EXPECT_EQ(fake::services::ChangeTimes(), (std::vector<LONG>{1060}));
    std::vector<std::string> calls = fake::Calls();
    auto print = std::find(calls.begin(), calls.end(), "PrintFormatted \nRereading files");
    ASSERT_NE(print, calls.end());
    // The old table is released before the message and the new scan, so the two tables never exist
    // together.
    EXPECT_EQ(*(print - 1), "ReleaseBlock");
    EXPECT_EQ(*(print + 1), "StartFileSearch C:\\OS2\\BITMAP\\*.bmp 0");
    EXPECT_EQ(fake::CallsStartingWith("WinSetObjectData").back(),
              "WinSetObjectData 20480 BACKGROUND=C:\\OS2\\BITMAP\\NEW.BMP");
}

TEST_F(Driver, OtherKeysAndExtendedKeysDoNothing) {
    // An extended key arrives as 0 and then its scan code, and that code is treated like any
    // character: 72 is 'H', which does nothing, while 81 is 'Q'.
    fake::Script = {Clock(1000), Clock(1000), Key(13),     Key(27), Key(0), Key(72),
                    Key(-1),     Key('x'),    Clock(1001), Key(0),  Key(81)};
    RunWith({});
    EXPECT_TRUE(fake::services::ChangeTimes().empty());
    // The scan code 81 of Page Down quits like Q.
    EXPECT_EQ(fake::services::Output.substr(fake::services::Output.size() - 16), "\nShuttingdown...");
}

}  // namespace

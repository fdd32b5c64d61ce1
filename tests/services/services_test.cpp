/*
 * Checks the services against a scripted kernel: a test sets the fake's answers, calls a service,
 * then compares the result and the exact calls recorded on the way. The fixture resets the fake
 * before each test, but state that the services keep for themselves outlasts a reset. Cases that
 * depend on such state, or that end the process, therefore run in a child through EXPECT_EXIT.
 * There a failed check leaves with status 90 or 91, which no test expects, so it shows up as a
 * wrong exit code.
 */
#include "services.h"

#include "fake_os2.h"
#include "script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

using ::testing::ExitedWithCode;

// Console state is taken once per process, so each case that depends on it
// runs in a child of its own and fails it with a message.
void Require(bool condition, const char* what) {
    // An EXPECT failure inside the child would not reach the parent, so the outcome travels as an
    // exit status, with the text on stderr. _exit skips exit handlers and static destructors.
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        _exit(91);
    }
}

// What a test that ends the process checks once DosExit is reached.
void CheckAtExit(const std::function<bool(ULONG)>& check) {
    // The check is captured by copy because it runs later, after this function has returned. When
    // it passes it simply returns, and the status given to DosExit decides the result.
    fake::os2::AtExit = [check](ULONG result) {
        if (!check(result)) {
            std::fprintf(stderr, "exit check failed\n");
            _exit(90);
        }
    };
}

using fake::CallsStartingWith;

// With the threadsafe style the child runs the test binary again up to the EXPECT_EXIT statement,
// so SetUp takes place there too.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        fake::os2::Reset();
        // A child that starts afresh, not a copy of this process's state.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// The first and last index are both 5, which asks for a single value, and 4 is the size of one
// ULONG. The answer 3 stands for drive C.
TEST_F(Services, QueryBootDriveAsksForOneValue) {
    ULONG drive = 0;
    QueryBootDrive(&drive);
    EXPECT_EQ(drive, 3u);
    EXPECT_EQ(fake::Calls(), (std::vector<std::string>{"DosQuerySysInfo 5 5 4"}));
}

// 4294967295 is the request for a new search handle, and 100 is the handle the fake gave out. The
// order matters: the old handle must be closed before the second DosFindFirst, or repeated
// searches would use up handles.
TEST_F(Services, ASecondSearchOnOneRecordClosesTheFirstHandle) {
    fake::os2::Listings = {{{"A.BMP", 10}, {"B.BMP", 20}}, {{"C.BMP", 30}}};
    SearchRecord record{};
    EXPECT_EQ(StartFileSearch("C:\\X\\*.bmp", &record, 0), 0);
    EXPECT_STREQ(record.name, "A.BMP");
    EXPECT_EQ(ContinueFileSearch(&record), 0);
    EXPECT_STREQ(record.name, "B.BMP");
    EXPECT_EQ(record.size, 20u);
    EXPECT_EQ(StartFileSearch("C:\\X\\*.bmp", &record, 0), 0);
    EXPECT_STREQ(record.name, "C.BMP");
    EXPECT_EQ(fake::Calls(),
              (std::vector<std::string>{"DosFindFirst C:\\X\\*.bmp 4294967295 0 286 1 1", "DosFindNext 100 286 1",
                                        "DosFindClose 100", "DosFindFirst C:\\X\\*.bmp 4294967295 0 286 1 1"}));
}

// Callers must go by the return value, since after -1 the record still shows the earlier match.
// The handle stays 100 even after the search that found nothing.
TEST_F(Services, NoMatchLeavesTheRecordAsItWas) {
    fake::os2::Listings = {{{"ONLY.BMP", 1}}, {}};
    SearchRecord record{};
    ASSERT_EQ(StartFileSearch("p", &record, 0), 0);
    EXPECT_EQ(ContinueFileSearch(&record), -1);
    EXPECT_STREQ(record.name, "ONLY.BMP");
    EXPECT_EQ(StartFileSearch("p", &record, 0), -1);
    EXPECT_STREQ(record.name, "ONLY.BMP");
    EXPECT_EQ(record.handle, 100u);
}

// Twenty listings leave every search something to find, so the ninth record's -1 can only come
// from the limit of eight. The unchanged call count shows that the refusal happens before the
// kernel is asked.
TEST_F(Services, ARecordBeyondWhatCanBeTrackedIsNotSearched) {
    // Records stay tracked for the life of the process, so this one needs its own.
    EXPECT_EXIT(
        {
            fake::os2::Reset();
            fake::os2::Listings.assign(20, {{"A.BMP", 1}});
            static SearchRecord records[9];
            for (int i = 0; i < 8; ++i)
                Require(StartFileSearch("p", &records[i], 0) == 0, "eight records are tracked");
            std::size_t calls = fake::Calls().size();
            Require(StartFileSearch("p", &records[8], 0) == -1, "the ninth is refused");
            Require(fake::Calls().size() == calls, "without searching");
            Require(StartFileSearch("p", &records[0], 0) == 0, "a tracked record still searches");
            EndProcess(0);
        },
        ExitedWithCode(0), "");
}

// Both 0xE0 and 0 as the character mark an extended key. The first read returns 0 and keeps the
// scan code, here 81, for the next read, which makes no keyboard call. Only after that does 'q'
// come through.
TEST_F(Services, AnExtendedKeyGivesZeroThenItsScanCodeWithoutTheKeyboard) {
    fake::os2::Keys = {{0xE0, 81, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}, {'q', 16, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}};
    EXPECT_EQ(ReadOneKey(), 0);
    std::size_t calls = fake::Calls().size();
    EXPECT_EQ(ReadOneKey(), 81);
    EXPECT_EQ(fake::Calls().size(), calls);
    EXPECT_EQ(ReadOneKey(), 'q');
    fake::os2::Keys = {{0, 59, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}};
    EXPECT_EQ(ReadOneKey(), 0);
    EXPECT_EQ(ReadOneKey(), 59);
}

// Mask 10 is echo off plus ASCII mode (2 + 8), and 6 is echo off plus binary mode (2 + 4). The
// service reads the mask, switches to 6, reads the key and puts 10 back.
TEST_F(Services, TheReadIsRawOnlyWhileItLasts) {
    fake::os2::Keys = {{'a', 30, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}};
    EXPECT_EQ(ReadOneKey(), 'a');
    EXPECT_EQ(fake::Calls(),
              (std::vector<std::string>{"KbdGetStatus 10", "KbdSetStatus 6", "KbdCharIn 0 mask 6", "KbdSetStatus 10"}));

    // A keyboard that is already in binary mode needs no switch, so nothing is set and nothing is
    // restored.
    fake::os2::Reset();
    fake::os2::KeyboardMask = KEYBOARD_ECHO_OFF | KEYBOARD_BINARY_MODE;
    fake::os2::Keys = {{'b', 48, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}};
    EXPECT_EQ(ReadOneKey(), 'b');
    EXPECT_TRUE(CallsStartingWith("KbdSetStatus").empty());

    // A failed read gives -1, and the mask must still be put back, or the keyboard would stay in
    // binary mode.
    fake::os2::Reset();
    fake::os2::CharInResult = ERROR_KBD_INVALID_HANDLE;
    EXPECT_EQ(ReadOneKey(), -1);
    EXPECT_EQ(fake::os2::KeyboardMask, KEYBOARD_ECHO_OFF | KEYBOARD_ASCII_MODE);
}

// A key without the final-character flag does not count, because a read could then block waiting
// for the rest of it. A failing peek counts as no key.
TEST_F(Services, KeyIsWaitingOnlyForAWholeCharacter) {
    EXPECT_EQ(KeyIsWaiting(), 0);
    fake::os2::Keys = {{'a', 30, 0, 0, 0, 0}};
    EXPECT_EQ(KeyIsWaiting(), 0);
    fake::os2::Keys = {{'a', 30, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}};
    EXPECT_NE(KeyIsWaiting(), 0);
    fake::os2::PeekResult = ERROR_KBD_INVALID_HANDLE;
    EXPECT_EQ(KeyIsWaiting(), 0);
}

// timezone is in minutes west of UTC, so -60 turns 04:00 local time into 03:00 UTC, and -1 means
// unknown and is read as UTC.
struct ClockCase {
    USHORT year;
    UCHAR month, day, hours, minutes, seconds;
    SHORT timezone;
    LONG expected;
};

// The result must fit a positive LONG, and -1 reports everything else. 2147483647 is the last
// second that fits, and one second later is already refused, as are second 0 and month 13. The
// year 2000 case covers a leap day in a century year.
TEST_F(Services, ReadClockCountsUtcSecondsWithinItsRange) {
    const ClockCase cases[] = {
        {1970, 1, 1, 0, 0, 1, 0, 1},
        {1970, 1, 1, 0, 0, 0, 0, -1},  // not positive
        {2026, 12, 22, 3, 0, 0, 0, 1797908400},
        {2026, 12, 22, 4, 0, 0, -60, 1797908400},  // CET
        {2026, 12, 22, 3, 0, 0, -1, 1797908400},   // zone unknown
        {2000, 2, 29, 12, 0, 0, 0, 951825600},
        {2038, 1, 19, 3, 14, 7, 0, 2147483647},
        {2038, 1, 19, 3, 14, 8, 0, -1},
        {1969, 12, 31, 23, 59, 59, 0, -1},
        {2039, 1, 1, 0, 0, 0, 0, -1},
        {2026, 13, 1, 0, 0, 0, 0, -1},
    };
    for (const ClockCase& c : cases) {
        // The values follow the field order of DATETIME, time before date; the two zeros are
        // hundredths and weekday.
        fake::os2::Now = DATETIME{c.hours, c.minutes, c.seconds, 0, c.day, c.month, c.year, c.timezone, 0};
        EXPECT_EQ(ReadClock(), c.expected)
            << c.year << "-" << int(c.month) << "-" << int(c.day) << " " << int(c.hours) << ":" << int(c.minutes);
    }
    fake::os2::DateTimeResult = ERROR_INVALID_PARAMETER;
    EXPECT_EQ(ReadClock(), -1);
}

// The sizes are checked as well as the text, since the same bytes written in pieces would pass a
// comparison of the text alone.
TEST_F(Services, OnTheConsoleEachMessageIsWrittenAtOnceWithCrLf) {
    EXPECT_EXIT(
        {
            fake::os2::Reset();
            PrintFormatted("Boot Drive is: %s\n", "C:\\OS2\\BITMAP\\");
            PrintFormatted("\nRereading files");
            Require(fake::os2::Written == "Boot Drive is: C:\\OS2\\BITMAP\\\r\n\r\nRereading files", "written at once");
            Require(fake::os2::WriteSizes.size() == 2, "one write per message");
            EndProcess(0);
        },
        ExitedWithCode(0), "");
}

// Messages 0 to 9 take 11 bytes each and 10 to 59 take 12, so 710 in all. One full buffer of 512
// goes out in the middle of message 43, and the other 198 bytes wait for EndProcess.
TEST_F(Services, ToAFileOutputIsBufferedAndCompleteAtTheEnd) {
    EXPECT_EXIT(
        {
            fake::os2::Reset();
            fake::os2::HandleType = HANDTYPE_FILE;
            for (int i = 0; i < 60; ++i)
                PrintFormatted("\n%i seconds", i);
            Require(fake::os2::WriteSizes == std::vector<ULONG>{512}, "one full buffer so far");
            CheckAtExit([](ULONG result) {
                // This runs once DosExit is reached, so the buffered rest must already have been
                // written by then, with DosExit as the last call.
                std::string expected;
                for (int i = 0; i < 60; ++i)
                    expected += "\r\n" + std::to_string(i) + " seconds";
                return result == 7 && fake::os2::Written == expected && fake::Calls().back() == "DosExit 1 7";
            });
            EndProcess(7);
        },
        ExitedWithCode(7), "");
}

// A cell is two bytes, character and attribute, hence the 2 in the read at the cursor. Clearing
// the top bit of 0x9E leaves 0x1E, which is 30, written with the blank 32 to 2000 cells, as many
// as 80 by 25. The cursor then goes to the top left.
TEST_F(Services, ClearScreenBlanksEveryCellInTheTextAttribute) {
    EXPECT_EXIT(
        {
            fake::os2::Reset();
            fake::os2::CellAttribute = 0x9E;  // blinking yellow on blue
            ClearScreen();
            Require(CallsStartingWith("Vio") ==
                        std::vector<std::string>{"VioGetMode", "VioGetCurPos", "VioReadCellStr 2 3 7",
                                                 "VioWrtNCell 32 30 2000 0 0 0", "VioSetCurPos 0 0 0"},
                    "blanks in the cursor cell's colours, blink cleared");
            EndProcess(0);
        },
        ExitedWithCode(0), "");
    // Attribute 7 is light grey on black. A failed read of the cell must not stop the screen from
    // being cleared.
    EXPECT_EXIT(
        {
            fake::os2::Reset();
            fake::os2::CellReadable = false;
            ClearScreen();
            Require(CallsStartingWith("VioWrtNCell") == std::vector<std::string>{"VioWrtNCell 32 7 2000 0 0 0"},
                    "default colours when the cell cannot be read");
            EndProcess(0);
        },
        ExitedWithCode(0), "");
}

}  // namespace

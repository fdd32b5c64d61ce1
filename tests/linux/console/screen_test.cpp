// The job's standard output is /dev/null: whatever reaches the terminal went
// through the controlling terminal.
#include "terminal_job.h"

#include "os2api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Start = TerminalJob::Start;

std::string Rc(APIRET rc) {
    return "rc " + std::to_string(rc);
}

// ModeAnswer fills the struct with 0xEE bytes first, so a field the call leaves alone reads 0xEEEE
// or 0xEE. A cb of 6 reaches type, color and col but not row, 40 is cut to 12, and 1 is refused
// with nothing changed.
TEST(ConsoleScreen, ReportsTheTerminalSizeAsFarAsAsked) {
    TerminalJob job(Start::Foreground);
    const std::string untouched = std::to_string(0xEEEE), untouchedByte = std::to_string(0xEE);
    EXPECT_EQ(job.Ask("mode 12"), "rc 0 cb 12 col 100 row 30 type 1 color 4");
    EXPECT_EQ(job.Ask("mode 40"), "rc 0 cb 12 col 100 row 30 type 1 color 4");
    EXPECT_EQ(job.Ask("mode 6"), "rc 0 cb 6 col 100 row " + untouched + " type 1 color 4");
    EXPECT_EQ(job.Ask("mode 1"), Rc(ERROR_INVALID_PARAMETER) + " cb 1 col " + untouched + " row " + untouched +
                                     " type " + untouchedByte + " color " + untouchedByte);
}

TEST(ConsoleScreen, WritesCellsWhereAskedAndLeavesTheCursor) {
    struct Case {
        const char* what;
        const char* command;  // cells CHARACTER ATTRIBUTE TIMES ROW COLUMN
        std::string shown;
    };
    // Attribute 30 is 0x1E: bright yellow (93) on blue (44). Five cells from column 98 of a
    // 100-column row put two there and three on the next row. Escape sequences count from 1, so
    // row 2 column 98 is sent as 3;99.
    const Case cases[] = {
        {"on to the next line", "cells 120 30 5 2 98",
         "\x1b"
         "7\x1b[0;93;44m\x1b[3;99Hxx\x1b[4;1Hxxx\x1b"
         "8"},
        {"clipped at the screen's end", "cells 45 7 1000 29 95",
         "\x1b"
         "7\x1b[0m\x1b[30;96H-----\x1b"
         "8"},
        {"the whole screen blank", "cells 32 7 3000 0 0",
         "\x1b"
         "7\x1b[0m\x1b[2J\x1b"
         "8"},
        {"blinking, and no control byte sent", "cells 27 156 2 0 0",
         "\x1b"
         "7\x1b[0;91;44;5m\x1b[1;1H??\x1b"
         "8"},
    };
    TerminalJob job(Start::Foreground);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(job.Ask(c.command), "rc 0");
        // The literal is split because "\x1b8" would be read as one long hex escape.
        EXPECT_EQ(job.AwaitScreen("\x1b"
                                  "8"),
                  c.shown);
    }
}

// Positions count from 0, so row 29 and column 99 are the last valid ones. A count of zero cells
// succeeds without output.
TEST(ConsoleScreen, MovesTheCursorOnlyWithinTheScreen) {
    TerminalJob job(Start::Foreground);
    EXPECT_EQ(job.Ask("cursor 0 100"), Rc(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(job.Ask("cursor 30 0"), Rc(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(job.Ask("cells 65 7 1 30 0"), Rc(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(job.Ask("cells 65 7 0 0 0"), "rc 0");
    EXPECT_EQ(job.Ask("cursor 4 9"), "rc 0");
    EXPECT_EQ(job.AwaitScreen("H"), "\x1b[5;10H");  // the refused calls wrote nothing
}

// Both the cursor query and the cell query must answer 50, each with its own code in the line.
TEST(ConsoleScreen, CannotBeReadBack) {
    TerminalJob job(Start::Foreground);
    const std::string notSupported = std::to_string(50);
    EXPECT_EQ(job.Ask("readback"), "rc " + notSupported + " " + notSupported);
}

}  // namespace

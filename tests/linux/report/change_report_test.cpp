// What a failed change says, and where: the system log (here a log socket
// of the test's own) and a standard error that is no terminal, each reason
// once, again only after another, and "shown again" once a change works.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "change_report.h"
#include "log_text.h"
#include "private_log.h"
#include "temporary_folder.h"

namespace {

using namespace std::chrono_literals;

// One change: the reasons noted on the way, then its end.
struct Change {
    // In the order they are noted; the last one is the reason given. Empty means the change ended
    // without one.
    std::vector<std::string> noted;
    bool shown;
    // When empty, the message leaves out the " on ..." part.
    const char* desktop;
};

// `label` becomes the test's name, so it holds letters only. `said` lists the messages in order,
// without the "kelvane: " that standard error puts before them.
struct Run {
    const char* label;
    std::vector<Change> changes;
    std::vector<std::string> said;
};

// Holds a sequence that sets a terminal's title, one that clears its screen, a newline, DEL, a C1
// control written in UTF-8, a byte that is never valid UTF-8, and a backslash. The expected
// message shows each of them escaped.
const char kHostile[] = "/home/u/\x1b]0;owned\x07\x1b[2J\n\x7f\xc2\x9b\xff\\x.bmp";

// A message depends on the changes before it, so the order inside a run matters. In the first run
// A, A, B, B, A gives three messages: a repeat is silent, a different reason is said. A reason
// noted in a change that still works is not reported as a failure, and "shown again" comes only
// after a failure that was said.
const Run kRuns[] = {
    {"EachReasonOnceAgainWhenItChanges",
     {{{"A"}, false, "Xfce"},
      {{"A"}, false, "Xfce"},
      {{"B"}, false, "Xfce"},
      {{"B"}, false, "Xfce"},
      {{"A"}, false, "Xfce"}},
     {"background not changed on Xfce: A", "background not changed on Xfce: B", "background not changed on Xfce: A"}},
    {"ShownAgainOnceAfterAFailure",
     {{{}, true, "GNOME"},
      {{"A"}, false, "GNOME"},
      {{"A"}, true, "GNOME"},
      {{}, true, "GNOME"},
      {{"B"}, false, "GNOME"},
      {{}, true, "sway"}},
     {"background not changed on GNOME: A", "background shown again on GNOME", "background not changed on GNOME: B",
      "background shown again on sway"}},
    // One bad picture among good ones, changed back to back: said once.
    {"AFailureAmongChangesThatWorkIsSaidOnce",
     {{{"A"}, false, "Xfce"},
      {{}, true, "Xfce"},
      {{"A"}, false, "Xfce"},
      {{}, true, "Xfce"},
      {{"A"}, false, "Xfce"},
      {{}, true, "Xfce"}},
     {"background not changed on Xfce: A", "background shown again on Xfce"}},
    {"TheSameReasonOnAnotherDesktopIsSaid",
     {{{"A"}, false, "MATE"}, {{"A"}, false, "LXQt"}},
     {"background not changed on MATE: A", "background not changed on LXQt: A"}},
    {"NoDesktop", {{{"no desktop found: X"}, false, ""}}, {"background not changed: no desktop found: X"}},
    {"TheLastReasonNotedIsSaid", {{{"A", "B"}, false, "KDE Plasma"}}, {"background not changed on KDE Plasma: B"}},
    {"WithoutAReasonTheDesktopDidNotTakeIt",
     {{{}, false, "the X root window"}},
     {"background not changed on the X root window: the X root window did not take the picture"}},
    {"AHostileNameIsWrittenSafely",
     {{{std::string("the picture \"") + kHostile + "\" cannot be read"}, false, "GNOME"}},
     {"background not changed on GNOME: the picture "
      "\"/home/u/\\x1B]0;owned\\x07\\x1B[2J\\x0A\\x7F\\xC2\\x9B\\xFF\\\\x.bmp\" cannot be read"}},
};

// The reasons have to be noted before ReportChangeEnd, which closes the change they belong to.
void MakeChanges(const std::vector<Change>& changes) {
    for (const Change& change : changes) {
        for (const std::string& reason : change.noted)
            NoteChangeFailure(reason);
        ReportChangeEnd(change.shown, change.desktop);
    }
}

// The changes made in a child of their own, as a fresh program makes them,
// with standard error on `errorFd`.
void MakeChangesInChild(const std::vector<Change>& changes, int errorFd) {
    // What has been said is remembered within a process, so each run gets a child and leaves
    // nothing behind in the test program for the next run.
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errorFd, STDERR_FILENO);
        MakeChanges(changes);
        // Leaves without the exit handlers and buffered output copied from the test program, which
        // would otherwise run or be written twice.
        _exit(0);
    }
    int status = 0;
    // Waiting here means all the child's messages have been sent by the time the caller reads the
    // file, the log or the terminal.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Text after the last newline is dropped: "a\nb" gives only "a". A message written without its
// newline therefore counts as missing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

bool HasControlBytes(const std::string& text) {
    // The bytes are read as unsigned, since a signed char would make those of UTF-8 letters
    // negative and so less than 0x20. A newline counts as a control byte too.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

class ChangeReportTest : public testing::TestWithParam<Run> {
protected:
    // Where the private log cannot be set up the tests are skipped with its reason, not failed.
    void SetUp() override {
        if (!log.trouble().empty())
            GTEST_SKIP() << log.trouble();
    }

    PrivateLog log;
    TemporaryFolder folder{"kelvane-report"};
};

TEST_P(ChangeReportTest, IsSaidInTheLogAndOnARedirectedStandardError) {
    std::string errors = folder / "errors";
    int errorFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errorFd, 0);
    MakeChangesInChild(GetParam().changes, errorFd);
    close(errorFd);

    std::vector<std::string> fromError;
    for (const std::string& line : Lines(ReadFile(errors))) {
        ASSERT_TRUE(line.starts_with("kelvane: ")) << line;
        // Nine is the length of "kelvane: ", which the line above has made sure is there.
        fromError.push_back(line.substr(9));
    }
    EXPECT_EQ(fromError, GetParam().said);
    std::vector<std::string> fromLog;
    for (const std::string& datagram : log.Messages(GetParam().said.size(), 5s)) {
        EXPECT_FALSE(HasControlBytes(datagram));
        // The number is the syslog priority, facility * 8 + severity: 12 is a user warning (8 + 4)
        // and 13 a user notice (8 + 5).
        EXPECT_TRUE(datagram.starts_with("<12>") || datagram.starts_with("<13>")) << datagram;
        fromLog.push_back(MessageText(datagram));
    }
    EXPECT_EQ(fromLog, GetParam().said);
}

// A unit's standard error is the journal's stream, which the log socket
// reaches as well: each message once, through the log.
TEST_F(ChangeReportTest, IsSaidOnceWhereStandardErrorIsTheJournal) {
    // This test has no parameter although its fixture allows one, so it must not call GetParam().
    std::string errors = folder / "errors";
    int errorFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errorFd, 0);
    struct stat info {};
    ASSERT_EQ(fstat(errorFd, &info), 0);
    // systemd names the journal's stream as "device:inode", so giving the numbers of this file
    // makes it pass for the journal. The variable is set before the fork for the child to inherit,
    // and removed afterwards so that later tests do not see it.
    setenv("JOURNAL_STREAM", (std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)).c_str(), 1);
    MakeChangesInChild({{{"A"}, false, "Xfce"}}, errorFd);
    unsetenv("JOURNAL_STREAM");
    close(errorFd);

    EXPECT_EQ(ReadFile(errors), "");
    EXPECT_EQ(log.Messages(1, 5s).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Runs, ChangeReportTest, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<Run>& info) { return info.param.label; });

// A standard error that is a terminal is the user's screen: nothing goes
// there, and the log still hears it.
TEST(ChangeReport, NothingReachesAStandardErrorThatIsATerminal) {
    PrivateLog log;
    if (!log.trouble().empty())
        GTEST_SKIP() << log.trouble();
    // The child writes to the slave side, which is a terminal to it, and whatever it writes can be
    // read from the master.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    MakeChangesInChild({{{"A"}, false, "Xfce"}, {{}, true, "Xfce"}}, slave);
    pollfd ready{master, POLLIN, 0};
    // The child has already ended, so 200 ms is ample for its output to show. The slave must stay
    // open until after this: closing its last descriptor hangs up the master, and poll would then
    // return 1 with nothing written.
    EXPECT_EQ(poll(&ready, 1, 200), 0) << "the terminal was written to";
    close(slave);
    close(master);
    EXPECT_EQ(log.Messages(2, 5s).size(), 2u);
}

// `limit` counts the bytes of the result, escapes and the closing dots included.
struct Escape {
    const char* text;
    std::size_t limit;
    const char* safe;
};

// Valid UTF-8 stays, while cut, overlong, surrogate and too large sequences are escaped byte by
// byte. Eleven digits with a limit of 10 keep seven and add "...". The cut does not split a
// character or an escape: in the last entry 8 bytes are left before the dots, "01234" takes 5, and
// the 4 of "\x1B" do not fit. Some literals are in two pieces because a hex escape would swallow
// the digits after it.
const Escape kEscapes[] = {
    {"plain /path/SKY.BMP", 100, "plain /path/SKY.BMP"},
    {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\x85", 100,
     "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\x85"},
    {"tab\there\r\n", 100, "tab\\x09here\\x0D\\x0A"},
    {"\x1b[31mred\x1b[0m", 100, "\\x1B[31mred\\x1B[0m"},
    {"back\\slash", 100, "back\\\\slash"},
    {"c1 \xc2\x9b"
     "2J",
     100, "c1 \\xC2\\x9B2J"},
    {"cut \xc3", 100, "cut \\xC3"},
    {"overlong \xc0\xaf and \xe0\x80\xaf", 100, "overlong \\xC0\\xAF and \\xE0\\x80\\xAF"},
    {"surrogate \xed\xa0\x80", 100, "surrogate \\xED\\xA0\\x80"},
    {"beyond \xf4\x90\x80\x80", 100, "beyond \\xF4\\x90\\x80\\x80"},
    {"0123456789", 10, "0123456789"},
    {"0123456789a", 10, "0123456..."},
    {"0123\xe6\x97\xa5\xe6\x97\xa5x", 10, "0123\xe6\x97\xa5..."},
    {"01234\x1b"
     "56789",
     11, "01234..."},
};

TEST(SafeLogText, EscapesWhatATerminalOrALogWouldObeyAndKeepsTheRest) {
    for (const Escape& escape : kEscapes)
        EXPECT_EQ(SafeLogText(escape.text, escape.limit), escape.safe) << escape.text;
}

}  // namespace

// The real program in a real pseudo-terminal.
#include "messages.h"
#include "drive.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

using messages::Greeting;
using messages::KeyHelp;
// A bad interval is answered with the usage text and then the shutdown line, so tests compare the
// two as one string.
const std::string Usage = std::string(messages::Usage) + messages::ShuttingDown;

// Gives -1 for a program ended by a signal, and also for the -1 that WaitForEnd returns when the
// program has not ended, so comparing with 0 or 2 fails in both cases.
int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GoogleTest builds the fixture anew for each test, so the list of changes starts empty and counts
// such as WaitForChanges(1) are exact. Programs started in a loop within one test share the drive.
class Kelvane : public ::testing::Test {
protected:
    TemporaryDrive drive;
    std::string Picture(const std::string& name) { return drive.bitmaps() + "/" + name; }
};

TEST_F(Kelvane, GreetsRotatesOnSpaceAndQuitsOnQ) {
    drive.AddPicture("A.BMP");
    drive.AddPicture("B.BMP");
    ProgramOnDrive kelvane(drive, {});
    // With no argument the interval is 60 seconds, long enough that the two changes below come
    // from the space bar and not from the timer.
    ASSERT_TRUE(kelvane.WaitForText(std::string(Greeting) + "\n60 seconds between .bmp change\n" + KeyHelp));
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    kelvane.Type(" ");
    // Each press is waited for before the next is typed, so the recorded list has one entry per
    // press, in a known order.
    ASSERT_TRUE(kelvane.WaitForChanges(1));
    kelvane.Type(" ");
    ASSERT_TRUE(kelvane.WaitForChanges(2));
    // Two pictures alternate, starting with the second.
    EXPECT_EQ(drive.Changes(), (std::vector<std::string>{Picture("B.BMP"), Picture("A.BMP")}));
    kelvane.Type("q");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
    EXPECT_TRUE(kelvane.WaitForText("\nShuttingdown..."));
    EXPECT_TRUE(SameSettings(kelvane.Settings(), kelvane.SettingsBefore()));
}

TEST_F(Kelvane, ABadIntervalGetsTheUsageText) {
    // Zero in two spellings, a word, a sign cut off from its digits, nothing at all and a
    // hexadecimal number. The valid "10" that follows must not stand in for the bad first
    // argument.
    for (std::string bad : {"0", "abc", "-0", "+ 5", "", "0x1E"}) {
        ProgramOnDrive kelvane(drive, {bad, "10"});
        EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 2) << bad;
        EXPECT_TRUE(kelvane.WaitForText(std::string(Greeting) + Usage, 1s)) << bad;
        // The interval line must not appear: the argument is refused before the program announces
        // a rotation.
        EXPECT_EQ(kelvane.Screen().find("seconds between .bmp"), std::string::npos);
        EXPECT_TRUE(SameSettings(kelvane.Settings(), kelvane.SettingsBefore()));
    }
    EXPECT_TRUE(drive.Changes().empty());
}

TEST_F(Kelvane, OutputToAFileIsCompleteWithCrLf) {
    std::string file = drive.root() + "/out.txt";
    {
        // The inner block destroys the program before the file is read back.
        ProgramOnDrive kelvane(drive, {"30"}, {}, file);
        ASSERT_TRUE(kelvane.WaitForKeyboard());
        // The keys are typed without waiting between them. They are read in order, so the reread
        // message comes before the shutdown one in the file.
        kelvane.Type("r");
        kelvane.Type("Q");
        EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
        // The console gets the screen clear, the file only the messages.
        EXPECT_EQ(kelvane.Screen().find("Boot Drive"), std::string::npos);
    }
    std::string expected = std::string(Greeting) + "\n30 seconds between .bmp change\n" + KeyHelp +
                           "\nRereading files\nShuttingdown...";
    std::string crlf;
    // Each "\n" of the expected text becomes "\r\n" in the file. The text ends in dots, so the
    // file has no line end after them.
    for (char c : expected)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadFile(file), crlf);
}

TEST_F(Kelvane, RereadingPicksUpAddedAndRemovedPictures) {
    drive.AddPicture("OLD1.BMP");
    drive.AddPicture("OLD2.BMP");
    // An hour between timed changes leaves the space bar as the only cause of a change during the
    // test.
    ProgramOnDrive kelvane(drive, {"3600"});
    ASSERT_TRUE(kelvane.WaitForText(KeyHelp));
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    drive.RemovePicture("OLD1.BMP");
    drive.RemovePicture("OLD2.BMP");
    drive.AddPicture("new1.bmp");
    drive.AddPicture("NEW2.Bmp");
    drive.AddPicture("NEW3.BMP");
    kelvane.Type("R");
    // R must have been answered before the first space, or a change could still pick one of the
    // removed pictures.
    ASSERT_TRUE(kelvane.WaitForText("\nRereading files"));
    // Six changes over three pictures make repeats certain, which gives the check on neighbours
    // below something to catch.
    for (std::size_t i = 1; i <= 6; ++i) {
        kelvane.Type(" ");
        ASSERT_TRUE(kelvane.WaitForChanges(i));
    }
    std::set<std::string> seen;
    std::vector<std::string> changes = drive.Changes();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        seen.insert(changes[i]);
        if (i > 0) {
            EXPECT_NE(changes[i], changes[i - 1]);
        }
    }
    std::set<std::string> added = {Picture("new1.bmp"), Picture("NEW2.Bmp"), Picture("NEW3.BMP")};
    // Only a subset is required, as the order of the pictures is not fixed and one may not have
    // come up in six changes. std::includes needs sorted ranges, which std::set provides.
    EXPECT_TRUE(std::includes(added.begin(), added.end(), seen.begin(), seen.end()));
    kelvane.Type("q");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
}

TEST_F(Kelvane, PageDownActsAsQWhenTheNextKeyArrives) {
    drive.AddPicture("A.BMP");
    drive.AddPicture("B.BMP");
    ProgramOnDrive kelvane(drive, {"3600"});
    ASSERT_TRUE(kelvane.WaitForText(KeyHelp));
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    // Page Down reaches the program as four bytes, ESC [ 6 ~. No q is typed in this test, so the
    // exit with status 0 has to come from this key and the one after it.
    kelvane.Type("\x1b[6~");
    kelvane.Type(" ");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
    EXPECT_TRUE(drive.Changes().empty()) << "the space after Page Down is never read";
}

TEST_F(Kelvane, AnIntervalOfOneChangesAboutOnceASecond) {
    drive.AddPicture("A.BMP");
    drive.AddPicture("B.BMP");
    // Taken before the program is launched, so the measured time can only be longer than the
    // program's own. That keeps the lower bound below valid on a slow machine.
    auto start = std::chrono::steady_clock::now();
    ProgramOnDrive kelvane(drive, {"1"});
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    ASSERT_TRUE(kelvane.WaitForChanges(3));
    // Three changes a second apart, the first one a second after the start.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    kelvane.Type("q");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
}

TEST_F(Kelvane, ANegativeIntervalChangesBackToBack) {
    drive.AddPicture("A.BMP");
    drive.AddPicture("B.BMP");
    drive.AddPicture("C.BMP");
    ProgramOnDrive kelvane(drive, {"-5"});
    ASSERT_TRUE(kelvane.WaitForText("\n-5 seconds between .bmp change\n"));
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    // Thirty changes must arrive within the default 20 seconds. Waiting even five seconds between
    // them would take well over two minutes.
    ASSERT_TRUE(kelvane.WaitForChanges(30));
    kelvane.Type("q");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
}

TEST_F(Kelvane, ANameWithBlanksCommasAndSemicolonsReachesTheDesktopIntact) {
    // If a shell expanded this name, the touch in it would create PWNED in the program's working
    // directory, the drive's root, where the test looks for it.
    std::string name = "sky, dusk; $(touch PWNED) 'x\".bmp";
    drive.AddPicture(name);
    drive.AddPicture("other.bmp");
    ProgramOnDrive kelvane(drive, {"3600"});
    ASSERT_TRUE(kelvane.WaitForText(KeyHelp));
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    for (std::size_t i = 1; i <= 2; ++i) {
        kelvane.Type(" ");
        ASSERT_TRUE(kelvane.WaitForChanges(i));
    }
    std::vector<std::string> changes = drive.Changes();
    // Two pictures alternate, so two changes show both, in either order. The waits above guarantee
    // that both entries exist before they are indexed.
    EXPECT_TRUE(changes[0] == Picture(name) || changes[1] == Picture(name));
    EXPECT_FALSE(std::filesystem::exists(drive.root() + "/PWNED"));
    kelvane.Type("q");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
}

TEST_F(Kelvane, TheTerminalIsRestoredHoweverTheProgramEnds) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ProgramOnDrive kelvane(drive, {"3600"});
        ASSERT_TRUE(kelvane.WaitForText(KeyHelp));
        // The program has the terminal: no echo, no line editing.
        ASSERT_TRUE(kelvane.WaitForKeyboard());
        kelvane.Signal(signal);
        int status = kelvane.WaitForEnd();
        // The parent must see a death by the signal itself. An ordinary exit fails here, whatever
        // its status.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_TRUE(SameSettings(kelvane.Settings(), kelvane.SettingsBefore())) << signal;
    }
}

// Back-to-back changes on a desktop that takes its time: a change that
// comes while one runs waits for it, so every run of the command goes to
// its end (bar the last, which Q ends), and no two overlap.
TEST_F(Kelvane, ASlowDesktopIsLetFinishEveryChange) {
    drive.AddPicture("A.BMP");
    drive.AddPicture("B.BMP");
    std::string log = drive.root() + "/slow.log";
    std::string command = drive.root() + "/slow";
    // Each run leaves a "start" and, 0.2 seconds later, an "end". Overlapping runs would put two
    // starts in a row, and a run killed midway would leave a start without its end.
    WriteFile(command, "#!/bin/sh\necho start >> '" + log + "'\nsleep 0.2\necho end >> '" + log + "'\n", 0755);
    ProgramInTerminal kelvane({"-1"}, {"PATH=/usr/bin:/bin", "HOME=" + drive.root(), "TERM=xterm",
                                       "OS2_DRIVE_C=" + drive.root(), "OS2_DESKTOP_COMMAND=" + command});
    ASSERT_TRUE(kelvane.started());
    // Counts finished runs only, so the loop below waits for commands that reached their last
    // line.
    auto ends = [&] {
        std::istringstream lines(ReadFile(log));
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line == "end";
        return count;
    };
    for (auto deadline = std::chrono::steady_clock::now() + 20s; ends() < 5;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ReadFile(log);
        kelvane.Drain(10);
    }
    kelvane.Type("q");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
    std::istringstream lines(ReadFile(log));
    std::vector<std::string> runs;
    for (std::string line; std::getline(lines, line);)
        runs.push_back(line);
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], i % 2 == 0 ? "start" : "end") << "line " << i << " of\n" << ReadFile(log);
}

// Output into a pipe whose reader has gone: the writes fail, and the program
// goes on and quits as usual.
TEST_F(Kelvane, OutputToAPipeNoOneReadsDoesNotEndTheProgram) {
    drive.AddPicture("A.BMP");
    std::string pipe = drive.root() + "/output";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A FIFO opened for writing blocks until it has a reader, so the read end is opened first,
    // with O_NONBLOCK so that this open does not wait for a writer. O_CLOEXEC keeps the program
    // from inheriting it, which would leave the pipe with a reader after the close below.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ProgramOnDrive kelvane(drive, {"3600"}, {}, pipe);
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    close(reader);
    // The answer to R is written to a pipe with no reader. That raises SIGPIPE, which by default
    // would end the program before it reached the space or the q.
    kelvane.Type("r");
    kelvane.Type(" ");
    ASSERT_TRUE(kelvane.WaitForChanges(1));
    kelvane.Type("q");
    int status = kelvane.WaitForEnd();
    EXPECT_EQ(ExitCode(status), 0) << "wait status " << status;
    EXPECT_TRUE(SameSettings(kelvane.Settings(), kelvane.SettingsBefore()));
}

// An X server that stops answering holds up its own changes, never the
// keys: R is answered and Q ends the program while the change waits on it.
TEST_F(Kelvane, KeysAreAnsweredWhileTheXServerHangs) {
    drive.AddPicture("A.BMP");
    drive.AddPicture("B.BMP");
    Xvfb server({"-screen", "0", "160x120x24"});
    ASSERT_TRUE(server.started());
    // A stopped server keeps its socket, so clients can still connect but get no reply.
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    ProgramInTerminal kelvane({"-1"}, {"PATH=/usr/bin:/bin", "HOME=" + drive.root(), "TERM=xterm",
                                       "OS2_DRIVE_C=" + drive.root(), "DISPLAY=" + server.name()});
    ASSERT_TRUE(kelvane.WaitForKeyboard());
    kelvane.Type("r");
    EXPECT_TRUE(kelvane.WaitForText("\nRereading files"));
    kelvane.Type("q");
    EXPECT_EQ(ExitCode(kelvane.WaitForEnd()), 0);
    // A stopped process acts on an ordinary termination signal only once it is continued, so the
    // server is woken before it goes out of scope.
    kill(server.pid(), SIGCONT);
}

}  // namespace

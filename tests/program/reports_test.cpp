// Why a change failed, as the real program says it: once in the system log
// (a log socket of the test's own), once on a standard error that is
// redirected, "shown again" once changes work, and never a byte of it on
// the terminal the program draws on.
#include "drive.h"
#include "messages.h"
#include "private_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A desktop command with control characters in its name, which records
// each picture it is given and refuses it while the file "refusing" is
// there.
class RefusingDesktop {
public:
    explicit RefusingDesktop(const TemporaryDrive& drive) : drive_(drive) {
        WriteFile(Program(), "#!/bin/sh\nprintf x >> \"$0.log\"\n[ -e \"$0.refusing\" ] && exit 3\nexit 0\n", 0755);
        WriteFile(Program() + ".refusing", "");
    }
    std::string Program() const { return drive_.root() + "/re\x1b[2Jfuse\x07"; }
    std::size_t Changes() const { return ReadFile(Program() + ".log").size(); }
    void Accept() const { std::filesystem::remove(Program() + ".refusing"); }

private:
    const TemporaryDrive& drive_;
};

std::vector<std::string> Environment(const TemporaryDrive& drive, const std::string& command) {
    return {"PATH=/usr/bin:/bin", "HOME=" + drive.root(), "TERM=xterm", "OS2_DRIVE_C=" + drive.root(),
            "OS2_DESKTOP_COMMAND='" + command + "'"};
}

bool WaitUntil(const std::function<bool()>& done, ProgramInTerminal& program) {
    auto deadline = Clock::now() + 20s;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        program.Drain(10);
    }
    return true;
}

// Changes one straight after another: some refused, then a few taken, then
// Q; what the terminal showed.
std::string RunRefusedThenTaken(const TemporaryDrive& drive, const RefusingDesktop& desktop,
                                const std::string& stderrFile) {
    ProgramInTerminal kelvane({"-1"}, Environment(drive, desktop.Program()), {drive.root(), "", stderrFile});
    EXPECT_TRUE(kelvane.WaitForKeyboard());
    EXPECT_TRUE(WaitUntil([&] { return desktop.Changes() >= 10; }, kelvane));
    desktop.Accept();
    std::size_t refused = desktop.Changes();
    EXPECT_TRUE(WaitUntil([&] { return desktop.Changes() >= refused + 10; }, kelvane));
    kelvane.Type("q");
    int status = kelvane.WaitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return kelvane.Screen();
}

const std::string kRefused = "background not changed on OS2_DESKTOP_COMMAND: ";
const std::string kShownAgain = "background shown again on OS2_DESKTOP_COMMAND";

class Reports : public testing::Test {
protected:
    void SetUp() override {
        if (!log.trouble().empty())
            GTEST_SKIP() << log.trouble();
        drive.AddPicture("A.BMP");
        drive.AddPicture("B.BMP");
    }

    PrivateLog log;
    TemporaryDrive drive;
};

TEST_F(Reports, AreSaidOnceInTheLogAndNeverOnTheTerminal) {
    RefusingDesktop desktop(drive);
    std::string screen = RunRefusedThenTaken(drive, desktop, "");

    std::string refused = kRefused + drive.root() + "/re\\x1B[2Jfuse\\x07 failed (exit status 3)";
    std::vector<std::string> said;
    for (const std::string& datagram : log.Messages(2, 5s)) {
        for (unsigned char c : datagram)
            EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "a control character in " << datagram;
        said.push_back(MessageText(datagram));
    }
    EXPECT_EQ(said, (std::vector<std::string>{refused, kShownAgain}));
    // Byte for byte what a run whose changes all work shows.
    std::string plain = drive.root() + "/accepting";
    WriteFile(plain, "#!/bin/sh\nprintf x >> \"$0.log\"\n", 0755);
    ProgramInTerminal working({"-1"}, Environment(drive, plain), {drive.root(), "", ""});
    ASSERT_TRUE(working.WaitForKeyboard());
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(plain + ".log").size() >= 10; }, working));
    working.Type("q");
    working.WaitForEnd();
    EXPECT_EQ(screen, working.Screen());
    EXPECT_EQ(screen.find("kelvane"), std::string::npos);
}

TEST_F(Reports, GoToARedirectedStandardErrorAsWell) {
    RefusingDesktop desktop(drive);
    std::string errors = drive.root() + "/errors";
    RunRefusedThenTaken(drive, desktop, errors);

    EXPECT_EQ(ReadFile(errors), "kelvane: " + kRefused + drive.root() +
                                    "/re\\x1B[2Jfuse\\x07 failed (exit status 3)\nkelvane: " + kShownAgain + "\n");
    EXPECT_EQ(log.Messages(2, 5s).size(), 2u);
}

}  // namespace

// The desktop object on a real temporary drive, set through a real command
// that records the arguments it was given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "session_env.h"
#include "temporary_folder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "change_outcome.h"
#include "os2api.h"

namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// The folder is removed with everything in it, and the environment and the
// working folder are put back as they were.
class DesktopTest : public testing::Test {
protected:
    // C: is root/drive, so C:\OS2\BITMAP\SKY.BMP is the host file bitmaps/SKY.BMP. The recorder
    // sits in a folder with a blank in its name, which makes each recorded run a check of the
    // quoting in OS2_DESKTOP_COMMAND too.
    void SetUp() override {
        root = folder.path();
        bitmaps = root / "drive" / "OS2" / "BITMAP";
        fs::create_directories(bitmaps);
        fs::create_directories(root / "my setter");
        recorder = root / "my setter" / "record";
        log = root / "log";
        // Each argument ends in a NUL, so a line feed in a name stays visible.
        WriteScript(recorder, "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log.string() + "'; done\n");
        // The process moves into root so that a file name run by a shell, such as one holding
        // touch pwned, would leave its file at root/pwned, where DesktopNameTest looks. The old
        // folder has to be read before the move.
        oldFolder = fs::current_path();
        fs::current_path(root);
        setenv("OS2_DRIVE_C", (root / "drive").c_str(), 1);
        UseRecorder();
    }

    void TearDown() override {
        fs::current_path(oldFolder);
        unsetenv("OS2_DRIVE_C");
        unsetenv("OS2_DESKTOP_COMMAND");
    }

    void UseRecorder() { setenv("OS2_DESKTOP_COMMAND", ("'" + recorder.string() + "' --mode \"a b\"").c_str(), 1); }

    void AddPicture(const std::string& name) { std::ofstream(bitmaps / name) << "BM"; }

    // TRUE when the desktop showed the picture: the change runs on the
    // worker, and is waited for.
    BOOL SetBackground(const std::string& os2Name) {
        std::string setup = "BACKGROUND=C:\\OS2\\BITMAP\\" + os2Name;
        // A setup refused at once returns without waiting for an outcome. FALSE therefore covers
        // both a refusal here and a change that was taken up and then did not end as Shown.
        if (!WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), setup.c_str()))
            return FALSE;
        return AwaitChangeOutcome() == ChangeOutcome::Shown ? TRUE : FALSE;
    }

    Arguments Recorded() {
        Arguments arguments;
        std::string text = ReadFile(log);
        // Cuts the log at each NUL: --mode, NUL, a b, NUL gives two arguments. An empty argument
        // is kept; text after the last NUL is not. The recorder appends, so a second run in one
        // test would add to the same list.
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(text.substr(start, end - start));
        return arguments;
    }

    TemporaryFolder folder{"kelvane-desktop"};
    fs::path root;
    fs::path bitmaps;
    fs::path recorder;
    fs::path log;
    fs::path oldFolder;
};

// The object is always there; which desktop stands behind it is found at
// each change.
TEST_F(DesktopTest, TheDesktopIsThereOnlyWithACommand) {
    AddPicture("SKY.BMP");
    EXPECT_NE(WinQueryObject("<WP_DESKTOP>"), NULLHANDLE);
    EXPECT_EQ(WinQueryObject("<WP_NOWHERE>"), NULLHANDLE);
    EXPECT_EQ(WinQueryObject(""), NULLHANDLE);
    EXPECT_EQ(WinQueryObject(nullptr), NULLHANDLE);
    for (bool empty : {true, false}) {
        if (empty)
            setenv("OS2_DESKTOP_COMMAND", "", 1);
        else
            unsetenv("OS2_DESKTOP_COMMAND");
        ASSERT_EQ(WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), "BACKGROUND=C:\\OS2\\BITMAP\\SKY.BMP"), TRUE);
        EXPECT_EQ(AwaitChangeOutcome(), ChangeOutcome::NoDesktop) << "empty: " << empty;
    }
}

// The two names differ only for sky.bmp, asked for as SKY.BMP: the lookup ignores case, and the
// command must get the name as it is spelled on disk.
struct NameCase {
    const char* hostName;
    const char* os2Name;
};

class DesktopNameTest : public DesktopTest, public testing::WithParamInterface<NameCase> {};

TEST_P(DesktopNameTest, TheExactPathIsTheCommandsLastArgument) {
    AddPicture(GetParam().hostName);
    ASSERT_EQ(SetBackground(GetParam().os2Name), TRUE);
    EXPECT_EQ(Recorded(), (Arguments{"--mode", "a b", (bitmaps / GetParam().hostName).string()}));
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

// Shell characters, quotes, a line feed and a leading dash must all arrive as plain bytes of one
// argument. -x.bmp cannot pass for an option because the folder's path comes before it.
INSTANTIATE_TEST_SUITE_P(Names, DesktopNameTest,
                         testing::Values(NameCase{"SKY.BMP", "SKY.BMP"}, NameCase{"sky.bmp", "SKY.BMP"},
                                         NameCase{"Blue sky, 1994.bmp", "Blue sky, 1994.bmp"},
                                         NameCase{"a.bmp; touch pwned", "a.bmp; touch pwned"},
                                         NameCase{"$(touch pwned).bmp", "$(touch pwned).bmp"},
                                         NameCase{"`touch pwned`.bmp", "`touch pwned`.bmp"},
                                         NameCase{"it's \"x\".bmp", "it's \"x\".bmp"},
                                         NameCase{"line\nbreak.bmp", "line\nbreak.bmp"}, NameCase{"-x.bmp", "-x.bmp"},
                                         NameCase{"* $HOME ~.bmp", "* $HOME ~.bmp"}));

TEST_F(DesktopTest, WhatIsNoPictureFileNeverReachesTheCommand) {
    // Each of these entries exists but is no regular file and leads to none; the links are judged
    // by their targets. The FIFO has no writer, so simply opening it for reading would block.
    fs::create_directory(bitmaps / "folder.bmp");
    ASSERT_EQ(mkfifo((bitmaps / "fifo.bmp").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", bitmaps / "device.bmp");
    fs::create_symlink(bitmaps / "gone.bmp", bitmaps / "dangling.bmp");
    AddPicture("SKY.BMP");
    HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");

    for (const char* name : {"missing.bmp", "folder.bmp", "fifo.bmp", "device.bmp", "dangling.bmp",
                             "SKY.BMP\\..\\..\\..\\..\\..\\etc\\passwd"})
        EXPECT_EQ(SetBackground(name), FALSE) << name;
    for (const char* setup : {"", "BACKGROUND=", "TITLE=C:\\OS2\\BITMAP\\SKY.BMP",
                              "BACKGROUND=Z:\\OS2\\BITMAP\\SKY.BMP", "BACKGROUND=SKY.BMP"})
        EXPECT_EQ(WinSetObjectData(desktop, setup), FALSE) << setup;
    EXPECT_EQ(WinSetObjectData(desktop, nullptr), FALSE);
    EXPECT_EQ(WinSetObjectData(NULLHANDLE, "BACKGROUND=C:\\OS2\\BITMAP\\SKY.BMP"), FALSE);
    EXPECT_EQ(WinSetObjectData(desktop + 1, "BACKGROUND=C:\\OS2\\BITMAP\\SKY.BMP"), FALSE);
    EXPECT_FALSE(fs::exists(log));
}

// Each refusal gives its reason on standard error (a file here, no
// terminal), once: nothing when it is the reason said before.
TEST_F(DesktopTest, ACommandThatFailsOrCannotRunRefusesTheChange) {
    AddPicture("SKY.BMP");
    WriteScript(root / "fail", "exit 3\n");
    const std::string unfinished =
        "its quoting is unfinished (an open quote, or a backslash at its end), so nothing runs";
    // The order counts: the last two commands are unusable for the same reason, so the second of
    // them must print nothing. For sh -c the picture's path, added at the end, becomes $0 and does
    // not disturb the kill.
    const std::pair<std::string, std::string> refusals[] = {
        {"false", "false failed (exit status 1)"},
        {(root / "fail").string(), (root / "fail").string() + " failed (exit status 3)"},
        {"sh -c 'kill -9 $$'", "sh was ended by signal 9"},
        {(root / "missing").string(),
         (root / "missing").string() + " could not be started (No such file or directory)"},
        {"   ", "it holds no command"},
        {"'" + recorder.string(), unfinished},
        {recorder.string() + " trailing\\", ""},
    };
    // Kept so that standard error can be put back after each change. The check in between is an
    // EXPECT, since the early return of an ASSERT would leave the process writing to the file.
    // O_TRUNC empties the file for each command, so an earlier reason cannot pass for a later one.
    int saved = dup(STDERR_FILENO);
    for (const auto& [command, reason] : refusals) {
        fs::path errors = root / "errors";
        int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
        setenv("OS2_DESKTOP_COMMAND", command.c_str(), 1);
        EXPECT_EQ(SetBackground("SKY.BMP"), FALSE) << command;
        dup2(saved, STDERR_FILENO);
        EXPECT_EQ(ReadFile(errors),
                  reason.empty() ? "" : "kelvane: background not changed on OS2_DESKTOP_COMMAND: " + reason + "\n")
            << command;
    }
    close(saved);
    EXPECT_FALSE(fs::exists(log));
}

// The command must see neither the console nor our descriptors, and must be
// out of the terminal's reach.
TEST_F(DesktopTest, TheCommandRunsAwayFromTheConsole) {
    AddPicture("SKY.BMP");
    // Opened without O_CLOEXEC, so an ordinary exec would pass it on; the script looks for this
    // very number among its own descriptors.
    int ours = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(ours, 0);
    fs::path report = root / "report";
    // Looked at first, before the report's own redirection changes them.
    WriteScript(root / "inspect",
                "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                "{ echo \"$fds\"\n"
                "  [ -e /proc/$$/fd/" +
                    std::to_string(ours) +
                    " ] && echo inherited\n"
                    "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo session\n"
                    "} > '" +
                    report.string() + "'\n");
    setenv("OS2_DESKTOP_COMMAND", (root / "inspect").c_str(), 1);
    EXPECT_EQ(SetBackground("SKY.BMP"), TRUE);
    close(ours);
    // No "inherited" line may appear. "session" means that field 6 of the script's stat, its
    // session id, equals its own process id: it leads a session of its own, apart from the one our
    // terminal belongs to.
    EXPECT_EQ(ReadFile(report), "/dev/null\n/dev/null\n/dev/null\nsession\n");
}

char ProcessState(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The process name in brackets may itself hold a bracket or a blank, so the last closing
    // bracket is searched for. In "42 (sleep) S" it is at index 9 and the state at 11.
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';  // '?': gone
}

// A command that hangs is ended at its deadline, with what it started, and
// reaped; the change fails and the next one runs as usual.
TEST_F(DesktopTest, AHangingCommandIsEndedWithItsChildrenAtItsDeadline) {
    AddPicture("SKY.BMP");
    fs::path pids = root / "pids";
    // The two ids, the script's and its background sleep's, are written under another name and
    // then moved into place, so pids appears only once it is complete.
    WriteScript(root / "hang", "sleep 600 &\necho $$ $! > '" + pids.string() + ".new'\n" + "mv '" + pids.string() +
                                   ".new' '" + pids.string() + "'\n" + "while :; do sleep 0.05; done\n");
    setenv("OS2_DESKTOP_COMMAND", (root / "hang").c_str(), 1);

    EXPECT_EQ(SetBackground("SKY.BMP"), FALSE);

    ASSERT_TRUE(fs::exists(pids));
    std::istringstream started(ReadFile(pids));
    pid_t helper = 0, child = 0;
    started >> helper >> child;
    for (pid_t pid : {helper, child}) {
        ASSERT_GT(pid, 0);
        // A killed process need not vanish at once, so its state is polled. A zombie counts as
        // ended, because it runs no more and only waits for its parent to collect it.
        EXPECT_TRUE(WaitFor([pid] {
            char state = ProcessState(pid);
            return state == '?' || state == 'Z';
        })) << pid;
    }
    UseRecorder();
    EXPECT_EQ(SetBackground("SKY.BMP"), TRUE);
    EXPECT_EQ(Recorded(), (Arguments{"--mode", "a b", (bitmaps / "SKY.BMP").string()}));
}

}  // namespace

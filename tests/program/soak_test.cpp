// Change after change against a real X server, with pictures of many layouts
// and some files that are no picture at all: once the first hundred changes
// have settled the program, its descriptors, its memory and what the server
// holds stay as they were, and q still ends it cleanly.
//
// CI runs a short soak; the full one is
//   KELVANE_SOAK_CHANGES=10000 ctest --test-dir build -R Soak --timeout 3600
#include <gtest/gtest.h>

#include "pictures.h"
#include "temporary_folder.h"
#include "terminal.h"
#include "root_watcher.h"

#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kSettlingChanges = 100;
constexpr long kShortSoakChanges = 500;
// A loaded machine may pause, but not this long between two changes.
constexpr auto kStall = 60s;
// What the allocator may keep on hand beyond what the program settled at.
constexpr long kResidentToleranceKb = 2048;

// AddressSanitizer keeps a record of every thread a program has made, and
// each change scales its picture on a few, so there memory grows by design.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryComparable = false;
#elif defined(__has_feature)
constexpr bool kMemoryComparable = !__has_feature(address_sanitizer);
#else
constexpr bool kMemoryComparable = true;
#endif

long SoakChanges() {
    const char* setting = std::getenv("KELVANE_SOAK_CHANGES");
    return setting != nullptr ? std::atol(setting) : kShortSoakChanges;
}

using Descriptors = std::map<std::string, std::string>;

struct ProcessUse {
    Descriptors descriptors;  // number -> what it is open on
    long residentKb = 0;
};

ProcessUse MeasureProcess(pid_t pid) {
    ProcessUse use;
    std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error))
        use.descriptors[entry.path().filename()] = std::filesystem::read_symlink(entry.path(), error).string();
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            use.residentKb = std::atol(line.c_str() + 6);
    return use;
}

// The descriptors `after` holds and `before` does not, marked +, and those
// it no longer holds, marked -; the first few of each.
std::string Changed(const Descriptors& before, const Descriptors& after) {
    constexpr int kShown = 8;
    std::string text;
    int count = 0;
    auto note = [&](char mark, const std::string& number, const std::string& target) {
        if (++count <= kShown)
            text += std::string(1, mark) + number + " -> " + target + "\n";
    };
    for (const auto& [number, target] : after)
        if (!before.contains(number) || before.at(number) != target)
            note('+', number, target);
    for (const auto& [number, target] : before)
        if (!after.contains(number) || after.at(number) != target)
            note('-', number, target);
    if (count > kShown)
        text += "and " + std::to_string(count - kShown) + " more\n";
    return text;
}

bool BlockedWritingToTerminal(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string descriptor;
    syscall >> number >> descriptor;
    return number == SYS_write && descriptor == "0x1";
}

struct Snapshot {
    ProcessUse process;
    ServerUse server;
};

bool SameUse(const Snapshot& a, const Snapshot& b) {
    return a.process.descriptors == b.process.descriptors && a.server == b.server;
}

// Every thread but the main one waits on a lock or condition: the thread
// that makes the desktop's changes has none to make, and no one draws. One
// waiting on the server, or on a decoding child, is in another call.
bool OtherThreadsWait(pid_t pid) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (task.path().filename() == std::to_string(pid))
            continue;
        std::ifstream syscall(task.path() / "syscall");
        long number = -1;
        syscall >> number;
        if (number != SYS_futex)
            return false;
    }
    return true;
}

// Catches the program between two changes: with the terminal's output
// stopped (Ctrl+S), the message of a re-read cannot be written, so the
// program waits there and asks for no change. The change it handed off
// before then ends on its own: what the program and the server hold is
// taken once its other threads have all been waiting, and it has stayed
// the same, for a few readings in a row. Ctrl+Q lets it go on.
bool TakeSnapshot(ProgramInTerminal& program, const RootWatcher& watcher, Snapshot* snapshot) {
    constexpr int kQuietReadings = 10;
    program.Type("\x13r");
    auto deadline = Clock::now() + kStall;
    while (!BlockedWritingToTerminal(program.pid())) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    Snapshot last;
    for (int quiet = 0; quiet < kQuietReadings;) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
        if (!OtherThreadsWait(program.pid())) {
            quiet = 0;
            continue;
        }
        snapshot->process = MeasureProcess(program.pid());
        snapshot->server = watcher.Measure();
        quiet = quiet > 0 && SameUse(*snapshot, last) ? quiet + 1 : 1;
        last = *snapshot;
    }
    program.Type("\x11");
    return true;
}

TEST(Soak, ChangesLeaveDescriptorsMemoryAndServerAsTheyWereAfterTheFirstHundred) {
    Xvfb server({"-screen", "0", "160x120x24"});
    ASSERT_TRUE(server.started());
    TemporaryFolder drive;
    WriteSoakPictures(drive.path() + "/OS2/BITMAP");
    RootWatcher watcher(server);
    ASSERT_TRUE(watcher.connected());
    ProgramInTerminal program({"-1"}, {"PATH=/usr/bin:/bin", "HOME=" + drive.path(), "TERM=xterm",
                                       "DISPLAY=" + server.name(), "OS2_DRIVE_C=" + drive.path()});
    ASSERT_TRUE(program.started());
    auto showScreen = [&] { program.Drain(0); };

    ASSERT_TRUE(watcher.WaitForChanges(kSettlingChanges, kStall, showScreen))
        << "no change for a minute after " << watcher.changes();
    Snapshot settled;
    ASSERT_TRUE(TakeSnapshot(program, watcher, &settled)) << "never caught between two changes";
    ASSERT_TRUE(watcher.WaitForChanges(SoakChanges(), kStall, showScreen))
        << "no change for a minute after " << watcher.changes();
    Snapshot soaked;
    ASSERT_TRUE(TakeSnapshot(program, watcher, &soaked)) << "never caught between two changes";

    EXPECT_EQ(Changed(settled.process.descriptors, soaked.process.descriptors), "");
    if (kMemoryComparable) {
        EXPECT_LE(soaked.process.residentKb, settled.process.residentKb + kResidentToleranceKb)
            << "settled at " << settled.process.residentKb << " kB";
    }
    EXPECT_EQ(soaked.server, settled.server);

    ASSERT_TRUE(program.WaitForText("\nRereading files\nRereading files", kStall));
    program.Type("q");
    int status = program.WaitForEnd(kStall);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(program.WaitForText("\nShuttingdown...", kStall));
    EXPECT_TRUE(SameSettings(program.Settings(), program.SettingsBefore()));
}

}  // namespace

// Change after change on each kind of desktop the program presents on: the
// X root of a real X server, Kelvane's own holder on a real headless sway,
// and a desktop that is handed Kelvane's decoding (KDE, its setter a
// stand-in that records what it is given). The pictures are of many
// layouts, and some files are no picture at all. Once the first changes
// have settled the program, what it holds (descriptors, memory, mappings),
// what its holder holds, the holders running, what the X server holds and
// the files in Kelvane's state folder stay as they were, and q still ends
// it cleanly. The changes are counted from outside the program.
//
// CI runs a short soak; the full one is
//   KELVANE_SOAK_CHANGES=10000 ctest --test-dir build -R Soak --timeout 3600
#include <gtest/gtest.h>

#include "background_holder.h"
#include "pictures.h"
#include "temporary_folder.h"
#include "terminal.h"
#include "root_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The first changes, after which nothing may grow: a thousand of a long soak.
constexpr long kMostSettlingChanges = 1000;
constexpr long kShortSoakChanges = 500;
// A loaded machine may pause, but not this long between two changes.
constexpr auto kStall = 60s;
// What the allocator may keep on hand beyond what the program settled at.
constexpr long kResidentToleranceKb = 2048;
// The allocator's arenas: it adds one when a change's threads contend, up to
// a limit, and keeps it. A mapping lost on each change would be hundreds.
constexpr long kMappingsTolerance = 8;

// AddressSanitizer keeps a record of every thread a program has made, and
// each change scales its picture on a few, so there memory and mappings grow
// by design.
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

long SettlingChanges(long changes) {
    return std::min(kMostSettlingChanges, changes / 5);
}

// What is open -> on how many descriptors: their numbers may move, as the
// holder's do when the picture it keeps open is replaced by the next.
using Descriptors = std::map<std::string, int>;

struct ProcessUse {
    Descriptors descriptors;
    // Private memory only: a holder's picture buffers are shared with the
    // compositor, and filled while it draws.
    long residentKb = 0;
    long mappings = 0;
};

// A descriptor open on a picture of `pictures` is told by that alone: the
// holder keeps the picture it shows open, one after another.
ProcessUse MeasureProcess(pid_t pid, const std::string& pictures) {
    ProcessUse use;
    std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        ++use.descriptors[target.starts_with(pictures) ? "a picture" : target];
    }
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0)
            use.residentKb = std::atol(line.c_str() + 8);
    std::ifstream maps(proc + "/maps");
    for (std::string line; std::getline(maps, line);)
        ++use.mappings;
    return use;
}

// What `after` holds more descriptors on than `before`, marked +, and less,
// marked -, with how many more or less; the first few.
std::string Changed(const Descriptors& before, const Descriptors& after) {
    constexpr int kShown = 8;
    std::string text;
    int count = 0;
    auto note = [&](const std::string& target, int more) {
        if (more != 0 && ++count <= kShown)
            text += (more > 0 ? "+" : "") + std::to_string(more) + " " + target + "\n";
    };
    for (const auto& [target, open] : after)
        note(target, open - (before.contains(target) ? before.at(target) : 0));
    for (const auto& [target, open] : before)
        if (!after.contains(target))
            note(target, -open);
    if (count > kShown)
        text += "and " + std::to_string(count - kShown) + " more\n";
    return text;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A desktop of the soak's own, and what can be seen of it from outside the
// program.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Empty when it runs; otherwise why not.
    virtual std::string failure() const = 0;
    // NAME=VALUE entries that make the program present on it.
    virtual std::vector<std::string> Session() const = 0;
    // Looks for new changes for a moment; the changes seen since it began.
    virtual long Changes() = 0;
    // The holders running for it, and how many there should be.
    virtual std::vector<pid_t> Holders() const { return {}; }
    virtual std::size_t holdersWanted() const { return 0; }
    // What its server holds for all its clients, in words.
    virtual std::string Server() const { return ""; }
};

class XRoot : public Presenter {
public:
    explicit XRoot(const std::string&) {}
    std::string failure() const override {
        return !server_.started() ? "no X server" : !watcher_.connected() ? "no watcher on the X server" : "";
    }
    std::vector<std::string> Session() const override { return {"PATH=/usr/bin:/bin", "DISPLAY=" + server_.name()}; }
    long Changes() override {
        watcher_.Look(10);
        return watcher_.changes();
    }
    std::string Server() const override {
        std::ostringstream text;
        text << watcher_.Measure();
        return text.str();
    }

private:
    Xvfb server_{{"-screen", "0", "160x120x24"}};
    RootWatcher watcher_{server_};
};

// The holder reads each picture it shows (Kelvane opens it and hands the
// descriptor on, and a change the next one overtakes is never read), and
// the next change mostly shows another: a run of reads of one file is one
// change shown, so that N changes counted are N or more.
class PictureReads {
public:
    explicit PictureReads(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_ACCESS) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PictureReads() {
        if (fd_ >= 0)
            close(fd_);
    }
    PictureReads(const PictureReads&) = delete;
    PictureReads& operator=(const PictureReads&) = delete;
    bool watching() const { return fd_ >= 0; }
    long Look(int milliseconds) {
        pollfd ready{fd_, POLLIN, 0};
        poll(&ready, 1, milliseconds);
        alignas(inotify_event) char events[16384];
        for (ssize_t length; (length = read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if ((event->mask & IN_ISDIR) == 0 && last_ != event->name) {
                    last_ = event->name;
                    ++changes_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return changes_;
    }

private:
    int fd_;
    std::string last_;
    long changes_ = 0;
};

class LayerShellHolder : public Presenter {
public:
    explicit LayerShellHolder(const std::string& drive)
        : sway_(Compositor::Sway, Reachable(session_) + "/runtime", ""), reads_(drive + "/OS2/BITMAP") {}
    std::string failure() const override {
        return sway_.display().empty() ? "sway did not start:\n" + sway_.log()
               : !reads_.watching()    ? "the picture folder cannot be watched"
                                       : "";
    }
    std::vector<std::string> Session() const override {
        return {"PATH=/usr/bin:/bin",
                "MALLOC_ARENA_MAX=1",
                "WAYLAND_DISPLAY=" + sway_.display(),
                "XDG_RUNTIME_DIR=" + sway_.runtime().string(),
                "SWAYSOCK=" + sway_.swaySocket(),
                "XDG_CURRENT_DESKTOP=sway"};
    }
    long Changes() override { return reads_.Look(10); }
    std::vector<pid_t> Holders() const override { return ::Holders(sway_.runtime()); }
    std::size_t holdersWanted() const override { return 1; }
    // The holder's buffers and connections, as sway holds them.
    std::string Server() const override {
        ProcessUse sway = MeasureProcess(sway_.pid(), "");
        int open = 0;
        for (const auto& [target, count] : sway.descriptors)
            open += count;
        return "sway: " + std::to_string(open) + " descriptors, " + std::to_string(sway.mappings) + " mappings";
    }

private:
    // Sway runs as another user when the test runs as root: its runtime
    // folder must be in reach.
    static std::string Reachable(const TemporaryFolder& folder) {
        std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        return folder.path();
    }

    TemporaryFolder session_{"kelvane-soak"};
    HeadlessCompositor sway_;
    PictureReads reads_;
};

// KDE's setter, a stand-in that notes each file it is given, one a line.
class HandOffDesktop : public Presenter {
public:
    explicit HandOffDesktop(const std::string& drive) : bin_(drive + "/bin"), record_(drive + "/handed-off") {
        std::filesystem::create_directories(bin_);
        std::string setter = bin_ + "/plasma-apply-wallpaperimage";
        std::ofstream(setter) << "#!/bin/sh\necho \"$1\" >>'" << record_ << "'\n";
        std::filesystem::permissions(setter, std::filesystem::perms::owner_all);
    }
    std::string failure() const override { return ""; }
    std::vector<std::string> Session() const override {
        return {"PATH=" + bin_ + ":/usr/bin:/bin", "XDG_CURRENT_DESKTOP=KDE"};
    }
    long Changes() override {
        std::this_thread::sleep_for(10ms);
        std::ifstream record(record_);
        record.seekg(read_);
        for (char c; record.get(c); ++read_)
            lines_ += c == '\n';
        return lines_;
    }

private:
    std::string bin_, record_;
    std::streamoff read_ = 0;
    long lines_ = 0;
};

bool WaitForChanges(Presenter& presenter, long count, const std::function<void()>& meanwhile) {
    auto deadline = Clock::now() + kStall;
    for (long seen = presenter.Changes(); seen < count;) {
        meanwhile();
        long now = presenter.Changes();
        if (now != seen) {
            seen = now;
            deadline = Clock::now() + kStall;
        }
        if (Clock::now() > deadline)
            return false;
    }
    return true;
}

bool BlockedWritingToTerminal(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string descriptor;
    syscall >> number >> descriptor;
    return number == SYS_write && descriptor == "0x1";
}

struct Snapshot {
    std::vector<ProcessUse> processes;  // the program's, then each holder's
    std::string server;
    std::vector<std::string> stateFiles;
};

bool SameUse(const Snapshot& a, const Snapshot& b) {
    auto same = [](const ProcessUse& x, const ProcessUse& y) {
        return x.descriptors == y.descriptors && x.mappings == y.mappings;
    };
    return std::equal(a.processes.begin(), a.processes.end(), b.processes.begin(), b.processes.end(), same) &&
           a.server == b.server && a.stateFiles == b.stateFiles;
}

// Every thread but the main one waits on a lock or condition: the thread
// that makes the desktop's changes has none to make, and no one draws. One
// waiting on the server, on a decoding child or on a desktop's setter is in
// another call.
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
// before then ends on its own: what the program, its holders and the server
// hold is taken once its other threads have all been waiting, and it has
// stayed the same, for a few readings in a row. Ctrl+Q lets it go on.
bool TakeSnapshot(ProgramInTerminal& program, const Presenter& presenter, const std::string& drive,
                  Snapshot* snapshot) {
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
        std::string pictures = drive + "/OS2/BITMAP/";
        snapshot->processes = {MeasureProcess(program.pid(), pictures)};
        for (pid_t holder : presenter.Holders())
            snapshot->processes.push_back(MeasureProcess(holder, pictures));
        snapshot->server = presenter.Server();
        snapshot->stateFiles = FilesIn(drive + "/.local/state/kelvane");
        quiet = quiet > 0 && SameUse(*snapshot, last) ? quiet + 1 : 1;
        last = *snapshot;
    }
    program.Type("\x11");
    return true;
}

std::string Figures(const Snapshot& snapshot) {
    std::ostringstream text;
    const char* whose = "kelvane";
    for (const ProcessUse& process : snapshot.processes) {
        int open = 0;
        for (const auto& [target, count] : process.descriptors)
            open += count;
        text << whose << ": " << open << " descriptors, " << process.residentKb << " kB private resident, "
             << process.mappings << " mappings; ";
        whose = "holder";
    }
    text << snapshot.processes.size() - 1 << " holders, " << snapshot.stateFiles.size() << " files in the state folder";
    if (!snapshot.server.empty())
        text << "; server " << snapshot.server;
    return text.str();
}

struct PresenterCase {
    const char* name;
    std::function<std::unique_ptr<Presenter>(const std::string& drive)> start;
};

template <typename Kind>
PresenterCase On(const char* name) {
    return {name, [](const std::string& drive) { return std::make_unique<Kind>(drive); }};
}

class Soak : public testing::TestWithParam<PresenterCase> {};

TEST_P(Soak, ChangesLeaveWhatEveryoneHoldsAsItWasAfterTheFirstOnes) {
    TemporaryFolder drive;
    WriteSoakPictures(drive.path() + "/OS2/BITMAP");
    std::unique_ptr<Presenter> presenter = GetParam().start(drive.path());
    ASSERT_EQ(presenter->failure(), "");
    std::vector<std::string> environment = {"HOME=" + drive.path(), "TERM=xterm", "OS2_DRIVE_C=" + drive.path()};
    for (const std::string& entry : presenter->Session())
        environment.push_back(entry);
    ProgramInTerminal program({"-1"}, environment);
    ASSERT_TRUE(program.started());
    auto showScreen = [&] { program.Drain(0); };
    long changes = SoakChanges();
    auto began = Clock::now();

    ASSERT_TRUE(WaitForChanges(*presenter, SettlingChanges(changes), showScreen))
        << "no change for a minute after " << presenter->Changes() << "\n"
        << program.Screen();
    Snapshot settled;
    ASSERT_TRUE(TakeSnapshot(program, *presenter, drive.path(), &settled)) << "never caught between two changes";
    long settledAt = presenter->Changes();
    ASSERT_TRUE(WaitForChanges(*presenter, changes, showScreen))
        << "no change for a minute after " << presenter->Changes() << "\n"
        << program.Screen();
    Snapshot soaked;
    ASSERT_TRUE(TakeSnapshot(program, *presenter, drive.path(), &soaked)) << "never caught between two changes";
    std::chrono::duration<double> took = Clock::now() - began;
    std::cout << GetParam().name << ", after " << settledAt << " changes: " << Figures(settled) << "\n"
              << GetParam().name << ", after " << presenter->Changes() << " changes: " << Figures(soaked) << "\n"
              << GetParam().name << ": " << took.count() << " s\n";

    ASSERT_EQ(settled.processes.size(), 1 + presenter->holdersWanted()) << "holders running";
    ASSERT_EQ(soaked.processes.size(), settled.processes.size()) << "holders running";
    for (std::size_t i = 0; i < settled.processes.size(); ++i) {
        const ProcessUse& before = settled.processes[i];
        const ProcessUse& after = soaked.processes[i];
        SCOPED_TRACE(i == 0 ? "kelvane" : "holder");
        EXPECT_EQ(Changed(before.descriptors, after.descriptors), "");
        if (kMemoryComparable) {
            EXPECT_LE(after.mappings, before.mappings + kMappingsTolerance) << "settled at " << before.mappings;
            EXPECT_LE(after.residentKb, before.residentKb + kResidentToleranceKb)
                << "settled at " << before.residentKb << " kB";
        }
    }
    EXPECT_EQ(soaked.server, settled.server);
    EXPECT_EQ(soaked.stateFiles.size(), settled.stateFiles.size());

    ASSERT_TRUE(program.WaitForText("\nRereading files\nRereading files", kStall));
    program.Type("q");
    int status = program.WaitForEnd(kStall);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(program.WaitForText("\nShuttingdown...", kStall));
    EXPECT_TRUE(SameSettings(program.Settings(), program.SettingsBefore()));
}

INSTANTIATE_TEST_SUITE_P(EveryPresenter, Soak,
                         testing::Values(On<XRoot>("XRoot"), On<LayerShellHolder>("LayerShellHolder"),
                                         On<HandOffDesktop>("HandOff")),
                         [](const testing::TestParamInfo<PresenterCase>& info) { return info.param.name; });

}  // namespace

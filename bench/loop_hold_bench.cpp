// How long a change holds the rotation loop, for every presenter, healthy
// and hung: the six calls of a change as the rotator makes them, timed
// one by one, changes coming faster than a hung desktop ends its own (so
// that some come while one runs). Then, for the real program in a
// pseudo-terminal with a desktop command that hangs, how long a key and Q
// wait for an answer; given a second program (an older build), the same
// for it.
// Run by hand: cmake --build build --target kelvane-loop-bench && build/kelvane-loop-bench [old-kelvane]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "background_holder.h"
#include "child_value.h"
#include "bmpwriter.h"
#include "change_outcome.h"
#include "os2api.h"
#include "xvfb.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The pauses alone add up to 40 x 25 ms = 1 s, and the even count gives both pictures 20 changes
// each.
constexpr int kChanges = 40;
constexpr auto kBetweenChanges = std::chrono::milliseconds(25);

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The stream is closed at the end of its statement, before anyone can run the script: Linux
// refuses to execute a file that is still open for writing. Group and others get read and execute
// rights because a measured child may run under another identity.
void WriteScript(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// A small picture of one colour, so that decoding it weighs little in the times. Others may read
// it, for a child that runs under another identity.
void WritePicture(const fs::path& file, std::uint32_t colour) {
    bmpwriter::Image image{320, 180, std::vector<std::uint32_t>(320 * 180, colour)};
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, bmpwriter::Format{});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    fs::permissions(file, fs::perms::others_read, fs::perm_options::add);
}

// The times stay at -1 and the outcome empty when the child brings back no result, and the row
// then shows just that.
struct Holds {
    double longestMs = -1, medianMs = -1;
    std::string outcome;
};

// The rotator's change, step by step as SetDesktopBackground makes it.
void SixCalls(const char* setup) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
    // The result is not looked at: what counts here is how long the calls hold their caller, and
    // the outcome of the last change is asked for separately.
    WinSetObjectData(desktop, setup);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

const char* OutcomeName(ChangeOutcome outcome) {
    return outcome == ChangeOutcome::Shown ? "shown" : outcome == ChangeOutcome::Failed ? "failed" : "no desktop";
}

// In a child of its own (GLib keeps its backend for a process's life), as
// `identity` when given, with `environment` set.
Holds Measure(const std::vector<std::pair<std::string, std::string>>& environment, bool hung,
              std::optional<Identity> identity = std::nullopt) {
    // Everything the child finds out comes back as one line of text, "longest median outcome",
    // which the parent takes apart again below.
    std::optional<std::string> text = BytesOfChild([&] {
        // Comes first, so that all the child does from here on, changes included, is done under
        // that identity.
        if (identity)
            BecomeOrExit(*identity);
        // Set in the child alone, so one presenter's variables never reach the next measurement.
        // Entries are set in order and overwrite, so the later of two with the same name wins.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<double> times;
        for (int i = 0; i < kChanges; ++i) {
            auto start = Clock::now();
            // The two pictures take turns, so each change asks for another background than the one
            // before it.
            SixCalls(i % 2 == 0 ? "BACKGROUND=C:\\OS2\\BITMAP\\A.BMP" : "BACKGROUND=C:\\OS2\\BITMAP\\B.BMP");
            // Taken before the pause, so the 25 ms between changes are not part of the hold.
            times.push_back(MsSince(start));
            std::this_thread::sleep_for(kBetweenChanges);
        }
        // After sorting, the last entry is the longest hold and index 20 of 40 the median, the
        // upper of the two middle values.
        std::sort(times.begin(), times.end());
        char line[160];
        // A hung desktop's outcome is not awaited, since the wait would then measure how the hang
        // ends and not the loop; a fixed text stands in its place.
        std::snprintf(line, sizeof line, "%.3f %.3f %s", times.back(), times[times.size() / 2],
                      hung ? "(worker still busy)" : OutcomeName(AwaitChangeOutcome()));
        return std::string(line);
    });
    Holds holds;
    char outcome[100] = {};
    // The outcome comes last because it may hold spaces: from "12.345 0.210 no desktop" the final
    // field takes "no desktop". Its limit of 99 characters leaves room for the terminator in the
    // 100 bytes.
    if (text && std::sscanf(text->c_str(), "%lf %lf %99[^\n]", &holds.longestMs, &holds.medianMs, outcome) == 3)
        holds.outcome = outcome;
    return holds;
}

void Row(const char* presenter, const char* state, const Holds& holds) {
    std::printf("| %-34s | %-28s | %9.3f | %9.3f | %-20s |\n", presenter, state, holds.longestMs, holds.medianMs,
                holds.outcome.c_str());
}

// A listening socket that takes connections and never answers.
int SilentSocketAt(const fs::path& path) {
    // The kernel completes connections to a listening socket by itself, up to the backlog, so
    // without any accept a client connects, sends its request and waits for a reply that does not
    // come. The caller owns the descriptor and must keep it open as long as the silence is needed;
    // -1 means there is no socket.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed address supplies the
    // terminator.
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Takes the presenters one after another, in most cases first healthy and then hung. The hang is
// made from outside, by a script that sleeps, a socket that stays silent or a process stopped by a
// signal, so the calls measured are the same in both states. Sway comes last because the function
// returns early when it does not start.
void MeasurePresenters(const fs::path& folder) {
    fs::path drive = folder / "drive", programs = folder / "programs", hungPrograms = folder / "hung-programs";
    fs::create_directories(drive / "OS2" / "BITMAP");
    fs::create_directories(programs);
    fs::create_directories(hungPrograms);
    WritePicture(drive / "OS2" / "BITMAP" / "A.BMP", 0x336699);
    WritePicture(drive / "OS2" / "BITMAP" / "B.BMP", 0x993366);
    WriteScript(programs / "set", "exit 0\n");
    // With exec the sleep takes the shell's place, so a signal sent to the command's process
    // reaches the sleep itself and leaves no orphan behind.
    WriteScript(programs / "hang", "exec sleep 600\n");
    // Answers a call whose third argument is -l with the name of a single property, and lets any
    // other call succeed without output: an `if` whose condition is false exits with 0.
    WriteScript(programs / "xfconf-query",
                "if [ \"$3\" = -l ]; then echo /backdrop/screen0/monitorVGA-1/workspace0/last-image; fi\n");
    WriteScript(hungPrograms / "xfconf-query", "exec sleep 600\n");
    Environment base = {{"OS2_DRIVE_C", drive.string()},
                        {"XDG_STATE_HOME", (folder / "state").string()},
                        {"XDG_CONFIG_HOME", (folder / "config").string()}};
    // Puts the shared entries in front, so that a presenter's own value for the same name is set
    // later and wins; the sway rows rely on this for XDG_STATE_HOME.
    auto with = [&base](Environment more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };

    std::printf("| %-34s | %-28s | %9s | %9s | %-20s |\n", "presenter", "state", "longest", "median", "last change");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(30, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(22, '-').c_str());
    Row("the user's command", "healthy", Measure(with({{"OS2_DESKTOP_COMMAND", (programs / "set").string()}}), false));
    Row("the user's command", "hangs", Measure(with({{"OS2_DESKTOP_COMMAND", (programs / "hang").string()}}), true));
    // The script's folder leads PATH, so its xfconf-query is found before an installed one, while
    // the system folders still supply programs such as sleep.
    Row("helper desktop (Xfce xfconf-query)", "healthy",
        Measure(with({{"XDG_CURRENT_DESKTOP", "XFCE"}, {"PATH", programs.string() + ":/usr/bin:/bin"}}), false));
    Row("helper desktop (Xfce xfconf-query)", "xfconf-query hangs",
        Measure(with({{"XDG_CURRENT_DESKTOP", "XFCE"}, {"PATH", hungPrograms.string() + ":/usr/bin:/bin"}}), true));
    // GLib's keyfile backend writes below XDG_CONFIG_HOME, which the shared entries point into the
    // temporary folder, so the settings of the user who runs this stay as they are.
    Row("hand-off, GSettings (GNOME)", "keyfile backend",
        Measure(with({{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "keyfile"}}), false));
    // Has to listen before the run starts and stay open until it ends: with the socket closed,
    // connecting would fail at once instead of hanging.
    int silent = SilentSocketAt(folder / "bus");
    Row("hand-off, GSettings (GNOME)", "dconf, bus never answers",
        Measure(with({{"XDG_CURRENT_DESKTOP", "GNOME"},
                      {"GSETTINGS_BACKEND", "dconf"},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "bus").string()}}),
                true));
    if (silent >= 0)
        close(silent);

    Xvfb server({"-screen", "0", "1920x1080x24"});
    if (server.started()) {
        Row("X root (Xvfb 1920x1080)", "healthy", Measure(with({{"DISPLAY", server.name()}}), false));
        // A stopped server keeps its socket, so clients can still reach it but get no replies. It
        // is continued afterwards because a stopped process acts on a request to end only once it
        // runs again.
        kill(server.pid(), SIGSTOP);
        Row("X root (Xvfb 1920x1080)", "server stopped (SIGSTOP)", Measure(with({{"DISPLAY", server.name()}}), true));
        kill(server.pid(), SIGCONT);
    }

    fs::path session = folder / "sway";
    fs::create_directories(session);
    // The compositor may run as another user, who must be able to enter and read this folder as
    // well.
    fs::permissions(session,
                    fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::add);
    HeadlessCompositor sway(Compositor::Sway, session / "runtime", "output HEADLESS-1 mode 1920x1080\n");
    if (sway.display().empty()) {
        std::printf("sway did not start: %s\n", sway.log().c_str());
        return;
    }
    // The same entries serve both sway rows, so the second run meets the runtime folder and the
    // state that the first one left.
    Environment wayland = with({{"WAYLAND_DISPLAY", sway.display()},
                                {"XDG_RUNTIME_DIR", sway.runtime().string()},
                                {"SWAYSOCK", sway.swaySocket()},
                                {"XDG_STATE_HOME", (session / "state").string()}});
    Row("holder (headless sway 1920x1080)", "healthy", Measure(wayland, false, sway.identity()));
    // Looked up after the healthy run, which leaves a holder for this compositor behind, and
    // before the hung run, which needs it stopped.
    std::vector<pid_t> holders = Holders(sway.runtime());
    for (pid_t holder : holders)
        kill(holder, SIGSTOP);
    Row("holder (headless sway 1920x1080)", "holder stopped (SIGSTOP)", Measure(wayland, true, sway.identity()));
    // Continued first, because SIGTERM stays pending for as long as a process is stopped.
    for (pid_t holder : holders) {
        kill(holder, SIGCONT);
        kill(holder, SIGTERM);
    }
}

// The real program in a pseudo-terminal of its own.
struct Terminal {
    pid_t pid = -1;
    int master = -1;
    std::string screen;

    // The program gets exactly the entries given and inherits nothing, so whatever it needs, PATH
    // included, must be among them. The pointers lead into `environment`, which lives until exec
    // replaces the child. The path of `binary` is used as it is, without a search through PATH.
    Terminal(const std::string& binary, const std::vector<std::string>& environment) {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            std::vector<char*> envp;
            for (const std::string& entry : environment)
                envp.push_back(const_cast<char*>(entry.c_str()));
            envp.push_back(nullptr);
            execle(binary.c_str(), "kelvane", "-1", static_cast<char*>(nullptr), envp.data());
            // Reached only if the program could not be run; _exit leaves the parent's buffered
            // output and exit handlers, copied by the fork, alone.
            _exit(127);
        }
    }
    // Reads until `text` has been shown `count` times, or the deadline.
    bool WaitFor(const std::string& text, std::size_t count, Clock::time_point deadline) {
        for (;;) {
            std::size_t seen = 0;
            // Counts over everything shown since the start, not just the latest read. So text
            // split between two reads is still found, and a caller waiting for its third answer
            // asks for a count of 3.
            for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1))
                ++seen;
            if (seen >= count)
                return true;
            // Checked after the search, so text that arrived with the last read still counts even
            // when the time is up.
            if (Clock::now() > deadline)
                return false;
            pollfd ready = {master, POLLIN, 0};
            // Output ends the poll at once; the 10 ms bound how far a silent program can carry the
            // wait past its deadline.
            if (poll(&ready, 1, 10) > 0) {
                char buffer[4096];
                ssize_t length = read(master, buffer, sizeof buffer);
                if (length > 0)
                    screen.append(buffer, std::size_t(length));
            }
        }
    }
    void Type(char key) {
        if (write(master, &key, 1) != 1)
            std::perror("write");
    }
};

constexpr auto kGiveUp = std::chrono::seconds(30);

// Keys and Q while `environment`'s desktop hangs at every change; a wait
// that reaches the give-up time shows as its length.
void MeasureKeys(const char* presenter, const char* label, const std::string& binary, const fs::path& drive,
                 std::vector<std::string> environment) {
    constexpr int kKeys = 5;
    // The list is the function's own copy, so the caller's case can be used again for the next
    // program. Both pictures and state lie below `drive`, away from the user's own files.
    environment.insert(environment.end(), {"TERM=xterm", "HOME=" + drive.string(), "OS2_DRIVE_C=" + drive.string(),
                                           "XDG_STATE_HOME=" + (drive / "state").string(),
                                           "XDG_CONFIG_HOME=" + (drive / "config").string()});
    Terminal kelvane(binary, environment);
    // The program counts as started once this text is on its screen; after 10 s without it the row
    // is given up and no key is sent.
    if (!kelvane.WaitFor("re-read Bitmap directory", 1, Clock::now() + std::chrono::seconds(10))) {
        std::printf("%s: did not start\n", label);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // changes under way
    double longest = 0, total = 0;
    int answered = 0;
    for (int i = 1; i <= kKeys; ++i) {
        auto start = Clock::now();
        kelvane.Type('r');
        // Each press must bring one more of these messages, so press i waits for the i-th on the
        // whole screen and cannot be satisfied by an earlier answer.
        bool seen = kelvane.WaitFor("Rereading files", std::size_t(i), start + kGiveUp);
        double ms = MsSince(start);
        longest = std::max(longest, ms);
        total += ms;
        // Counts the presses waited for, the one given up included, so its 30 s enter the mean: 20
        // ms and then 30000 ms give 15010 ms.
        ++answered;
        // Stops after the first press without an answer, since each further one could cost another
        // 30 s.
        if (!seen)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(137));
    }
    auto start = Clock::now();
    kelvane.Type('q');
    int status = 0;
    // Looks without blocking, so a program that never exits holds the benchmark for 30 s and no
    // longer. The 1 ms sleep is also about how finely the time to exit is measured.
    while (waitpid(kelvane.pid, &status, WNOHANG) == 0 && Clock::now() - start < kGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double quit = MsSince(start);
    kill(kelvane.pid, SIGKILL);
    waitpid(kelvane.pid, nullptr, 0);
    std::printf("| %-34s | %-12s | %12.1f | %12.1f | %12.1f |\n", presenter, label, total / answered, longest, quit);
    close(kelvane.master);
}

// Runs every build within one case before going on to the next, so rows that belong together stand
// together.
void MeasureProgram(const std::vector<std::pair<const char*, std::string>>& builds, const fs::path& folder) {
    fs::path drive = folder / "keys", programs = drive / "programs";
    fs::create_directories(drive / "OS2" / "BITMAP");
    fs::create_directories(programs);
    WritePicture(drive / "OS2" / "BITMAP" / "A.BMP", 0x336699);
    WritePicture(drive / "OS2" / "BITMAP" / "B.BMP", 0x993366);
    WriteScript(drive / "hang", "exec sleep 600\n");
    WriteScript(programs / "xfconf-query", "exec sleep 600\n");
    int silent = SilentSocketAt(drive / "bus");
    Xvfb server({"-screen", "0", "1920x1080x24"});
    const std::string path = "PATH=/usr/bin:/bin";
    struct Case {
        const char* presenter;
        std::vector<std::string> environment;
    };
    // The X root case must stay at index 3: the loop below recognises it by that place and stops
    // the server for it alone.
    const Case cases[] = {
        {"the user's command hangs", {path, "OS2_DESKTOP_COMMAND=" + (drive / "hang").string()}},
        {"Xfce: xfconf-query hangs", {"PATH=" + programs.string() + ":/usr/bin:/bin", "XDG_CURRENT_DESKTOP=XFCE"}},
        {"GNOME: dconf, bus never answers",
         {path, "XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=dconf",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (drive / "bus").string()}},
        {"X root: server stopped", {path, "DISPLAY=" + server.name()}},
    };
    for (const Case& one : cases) {
        // Compares pointers, not text, which is enough because `one` refers to an element of this
        // same array.
        bool stopX = one.presenter == cases[3].presenter;
        // Without a running server there is nothing to stop, so the X root rows are left out.
        if (stopX && (!server.started() || server.pid() <= 0))
            continue;
        for (const auto& [label, binary] : builds) {
            if (stopX)
                kill(server.pid(), SIGSTOP);
            // The server is stopped before the program starts, so even its first change meets the
            // hang, and it runs again between builds, so it can clear away the client that was
            // ended.
            MeasureKeys(one.presenter, label, binary, drive, one.environment);
            if (stopX)
                kill(server.pid(), SIGCONT);
        }
    }
    if (silent >= 0)
        close(silent);
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering also leaves no finished row in the buffer when a child is forked, which could
    // otherwise print it again.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's. The folder it makes is open to its owner alone, hence the rights added below.
    char pattern[] = "/tmp/kelvane-loop-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    fs::path folder = pattern;
    // sway runs as `nobody` under root, and reads the pictures.
    fs::permissions(folder,
                    fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::add);
    std::printf("How long one change holds the rotation loop (ms), %d changes %lld ms apart:\n\n", kChanges,
                static_cast<long long>(kBetweenChanges.count()));
    MeasurePresenters(folder);
    std::printf("\nThe real program, `kelvane -1`, its desktop hanging at every change (ms; %lld s: gave up):\n\n",
                static_cast<long long>(kGiveUp.count()));
    std::printf("| %-34s | %-12s | %12s | %12s | %12s |\n", "desktop", "program", "R answered", "R longest",
                "Q to exit");
    std::printf("|%s|--------------|--------------|--------------|--------------|\n", std::string(36, '-').c_str());
    std::vector<std::pair<const char*, std::string>> builds = {{"this build", KELVANE_BINARY}};
    if (argc > 1)
        builds.push_back({"given build", argv[1]});
    MeasureProgram(builds, folder);
    // With an error code a file that cannot be removed does not throw, so the finished tables
    // still end in success.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}

// Times background changes on headless sway (pixman renderer), at 1080p
// and 4K: from the moment a change starts (as space starts one) to the
// commit of the first frame that shows the new picture, for Kelvane's own
// background, for sway's IPC path (`output * bg … fill`, which Kelvane used
// before), and for starting swaybg with the same picture. A screen watcher
// of our own receives every frame sway draws, with its commit time, and
// counts any that is neither the old picture nor the new one (sway's grey,
// a half-drawn frame). The pictures are the screen's size, so every
// method's fill is an exact copy and frames compare exactly. The change's
// own time (until the holder says the compositor has the picture), the
// memory the holder keeps, and the frames drawn through reloads of sway's
// configuration, which restart sway's own background program, are
// reported too. Run by hand, as root or not:
// build/kelvane-wayland-bench.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "background_holder.h"
#include "child_value.h"
#include "bmpwriter.h"
#include "desktop/sway.h"
#include "desktop/wayland/layer_shell.h"
#include "decoded_picture.h"
#include "opened_picture.h"
#include "screen_watcher.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChanges = 20;  // half of them to each picture

// Runs `change` in a child as the compositor's user, as Kelvane would run
// in the session, with a state folder of that user's for the pictures
// handed to sway over its IPC. How long `change` took in the child, without
// the fork of this large process.
double AsSessionUser(const HeadlessCompositor& sway, const std::function<void()>& change) {
    std::optional<double> ms = ValueOfChild<double>([&] {
        if (sway.identity())
            BecomeOrExit(*sway.identity());
        setenv("XDG_STATE_HOME", (sway.runtime() / "state").c_str(), 1);
        Clock::time_point start = Clock::now();
        change();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    });
    return ms.value_or(-1);
}

struct Result {
    std::vector<double> ms;
    int frames = 0;       // frames the compositor drew while the changes ran
    int others = 0;       // of which neither picture
    double othersMs = 0;  // how long those stayed on screen in all
    ScreenWatcher::Lag lag;
};

void CountOthers(const std::vector<Frame>& frames, Result& result) {
    result.frames = int(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].kind != 2)
            continue;
        ++result.others;
        if (i + 1 < frames.size())  // it stays until the next frame
            result.othersMs += std::chrono::duration<double, std::milli>(frames[i + 1].shown - frames[i].shown).count();
    }
}

// Shows picture 0, then changes back and forth between the two, timing
// each change from its start to the commit of the first frame that shows
// the picture changed to. Every frame drawn from the first change to the
// end is classed, a short rest after each change included, so that a late
// flicker counts too.
Result Time(const HeadlessCompositor& sway, const std::string pictures[2], const Screen screens[2],
            const std::function<void(const std::string&)>& change) {
    Result result;
    change(pictures[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ScreenWatcher watcher(sway.display(), screens);
    if (watcher.error()) {
        std::printf("  the screen cannot be watched: %s\n", watcher.error());
        return result;
    }
    watcher.Until(Clock::time_point(), 0);  // its first frame: it is ready for the next
    Clock::time_point first = Clock::now();
    for (int trial = 0; trial < kChanges; ++trial) {
        int target = (trial + 1) % 2;
        Clock::time_point start = Clock::now();
        change(pictures[target]);
        std::vector<Frame> frames = watcher.Until(start, target);
        auto shown = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.kind == target; });
        if (shown != frames.end())
            result.ms.push_back(std::chrono::duration<double, std::milli>(shown->shown - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    CountOthers(watcher.Since(first), result);
    result.lag = watcher.Lags();
    return result;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

pid_t StartSwaybg(const HeadlessCompositor& sway, const std::string& picture) {
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (sway.identity())
            BecomeOrExit(*sway.identity());
        setenv("WAYLAND_DISPLAY", sway.display().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", sway.runtime().c_str(), 1);
        std::freopen("/dev/null", "w", stderr);
        execlp("swaybg", "swaybg", "-o", "*", "-i", picture.c_str(), "-m", "fill", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void Report(const char* label, const Result& result) {
    std::vector<double> ms = result.ms;
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return (void)std::printf("  %-34s no change shown\n", label);
    std::printf("  %-34s median %6.1f ms (%.1f-%.1f, quartiles %.1f-%.1f, of %zu)\n", label, ms[ms.size() / 2],
                ms.front(), ms.back(), ms[ms.size() / 4], ms[ms.size() * 3 / 4], ms.size());
    std::printf("    frames drawn %d, of neither picture %d, on screen %.0f ms in all\n", result.frames, result.others,
                result.othersMs);
}

// Two pictures of the screen's size, and what each looks like filled.
void WritePictures(const fs::path& folder, int width, int height, std::string pictures[2], Screen screens[2]) {
    for (int i = 0; i < 2; ++i) {
        bmpwriter::Image image{width, height, {}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.pixels.push_back(std::uint32_t((x * 255 / width) ^ (i * 0xff)) << 16 |
                                       std::uint32_t(y * 255 / height) << 8 |
                                       std::uint32_t(((x + y) / 8 + i * 3) % 256));
        std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, bmpwriter::Plain(24));
        pictures[i] = (folder / ("picture-" + std::to_string(i) + ".bmp")).string();
        std::ofstream(pictures[i], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        fs::permissions(pictures[i], fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
        screens[i] = FilledScreen(pictures[i], width, height);
    }
}

// Reloads sway's configuration, which starts sway's own background
// program (swaybg) anew for the background it names, while the holder shows
// picture 0: every frame drawn through the reloads, a short rest after each
// included, is classed, and frames not of picture 0 count as `others`.
Result TimeReloads(const HeadlessCompositor& sway, const std::string pictures[2], const Screen screens[2]) {
    Result result;
    AsSessionUser(sway, [&] { kLayerShellDesktop.show(OpenedPicture(pictures[0])); });
    ScreenWatcher watcher(sway.display(), screens);
    if (watcher.error()) {
        std::printf("  the screen cannot be watched: %s\n", watcher.error());
        return result;
    }
    watcher.Until(Clock::time_point(), 0);
    Clock::time_point first = Clock::now();
    for (int trial = 0; trial < kChanges; ++trial) {
        Clock::time_point start = Clock::now();
        sway.Sway("reload");
        result.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::vector<Frame> frames = watcher.Since(first);
    for (Frame& frame : frames)
        frame.kind = frame.kind == 0 ? 0 : 2;
    CountOthers(frames, result);
    return result;
}

// How long `run` takes, trial by trial.
std::vector<double> TimesOf(const std::function<void(int trial)>& run) {
    std::vector<double> ms;
    for (int trial = 0; trial < kChanges; ++trial) {
        Clock::time_point start = Clock::now();
        run(trial);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

void StopSwaybg(pid_t swaybg) {
    if (swaybg > 0) {
        kill(swaybg, SIGTERM);
        waitpid(swaybg, nullptr, 0);
    }
}

// swaybg started afresh with each picture, the one before ended first.
Result TimeSwaybg(const HeadlessCompositor& sway, const std::string pictures[2], const Screen screens[2]) {
    pid_t swaybg = -1;
    Result started = Time(sway, pictures, screens, [&](const std::string& picture) {
        StopSwaybg(swaybg);
        swaybg = StartSwaybg(sway, picture);
    });
    StopSwaybg(swaybg);
    return started;
}

// The holder's picture buffers (shared memory files, which its decoding
// child fills, so they count as resident in neither) and the rest of its
// resident memory, from /proc.
std::string HolderMemory(pid_t holder) {
    std::ifstream smaps("/proc/" + std::to_string(holder) + "/smaps");
    std::string line;
    int buffers = 0;
    long bufferKb = 0, residentKb = 0;
    bool inBuffer = false;
    while (std::getline(smaps, line)) {
        long kb = 0;
        if (line.find(" /memfd:kelvane-background") != std::string::npos)
            inBuffer = true, ++buffers;
        else if (line.find('-') < line.find(' ') && line.find(':') > line.find(' '))
            inBuffer = false;  // the next mapping
        else if (std::sscanf(line.c_str(), "Size: %ld kB", &kb) == 1)
            bufferKb += inBuffer ? kb : 0;
        else if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1 && !inBuffer)
            residentKb += kb;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%d picture buffers of %.1f MB in all, and %.1f MB resident besides", buffers,
                  bufferKb / 1024.0, residentKb / 1024.0);
    return text;
}

void Measure(const fs::path& folder, int width, int height) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    std::string mode = "output HEADLESS-1 mode " + std::to_string(width) + "x" + std::to_string(height) + "\n";
    HeadlessCompositor sway(Compositor::Sway, folder / "sway" / "runtime", mode);
    if (sway.display().empty()) {
        std::printf("sway did not start: %s\n", sway.log().c_str());
        return;
    }
    setenv("WAYLAND_DISPLAY", sway.display().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sway.runtime().c_str(), 1);
    setenv("SWAYSOCK", sway.swaySocket().c_str(), 1);
    std::string pictures[2];
    Screen screens[2];
    WritePictures(folder, width, height, pictures, screens);
    std::printf("%dx%d, %d changes each, from the change's start to the first frame drawn with the new picture:\n",
                width, height, kChanges);

    Result ipc = Time(sway, pictures, screens, [&](const std::string& picture) {
        AsSessionUser(sway, [&] { kSwayDesktop.show(OpenedPicture(picture)); });
    });
    Result ours = Time(sway, pictures, screens, [&](const std::string& picture) {
        AsSessionUser(sway, [&] { kLayerShellDesktop.show(OpenedPicture(picture)); });
    });
    // The change alone, without the shots' load on the compositor: from its
    // start until the holder says the compositor has the picture.
    std::vector<double> calls;
    for (int trial = 0; trial < kChanges; ++trial)
        calls.push_back(AsSessionUser(sway, [&] { kLayerShellDesktop.show(OpenedPicture(pictures[trial % 2])); }));
    Result reloads = TimeReloads(sway, pictures, screens);
    std::vector<pid_t> holders = Holders(sway.runtime());
    std::string kept = holders.size() == 1 ? HolderMemory(holders[0]) : "no single holder";
    for (pid_t holder : holders)
        kill(holder, SIGTERM);
    Result started = TimeSwaybg(sway, pictures, screens);
    std::vector<double> decoding = TimesOf([&](int) {
        Picture picture;
        DecodePictureFile(pictures[1].c_str(), width, height, &picture);
    });
    Report("Kelvane (layer shell, holder)", ours);
    std::printf("    the change itself returns after %.1f ms; Kelvane's reader alone decodes the file in %.1f ms\n",
                Median(calls), Median(decoding));
    std::printf("    the holder keeps %s\n", kept.c_str());
    std::printf(
        "    through %d reloads of sway's configuration (swaymsg reload, %.1f ms each): frames drawn %d, "
        "of anything but Kelvane's picture %d, on screen %.0f ms in all\n",
        kChanges, Median(reloads.ms), reloads.frames, reloads.others, reloads.othersMs);
    Report("sway IPC (output * bg ... fill)", ipc);
    Report("swaybg started with the picture", started);
    double fastest = std::min(Median(ipc.ms), Median(started.ms));
    std::printf("    Kelvane takes %.2f of the fastest other's time (the goal: a third or less)\n",
                Median(ours.ms) / fastest);
    std::printf("    frames reached the watcher %.2f ms after their commit times (median; %.2f-%.2f)\n",
                ours.lag.median, std::min({ours.lag.least, ipc.lag.least, started.lag.least}),
                std::max({ours.lag.most, ipc.lag.most, started.lag.most}));
}

}  // namespace

int main() {
    char pattern[] = "/tmp/kelvane-wayland-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    fs::path folder = pattern;
    // sway runs as `nobody` under root.
    fs::permissions(folder,
                    fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::add);
    Measure(folder / "1080p", 1920, 1080);
    Measure(folder / "4k", 3840, 2160);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}

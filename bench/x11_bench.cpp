// Times one background change on a virtual X server against the wallpaper
// setters people use (feh, hsetroot, xwallpaper), at 1080p and 4K, and
// compares peak memory: ours is that of the resident process and that of
// the decoding child, which holds the picture while it is drawn. Run by
// hand: build/kelvane-x11-bench.
#include "argv.h"
#include "bmpwriter.h"
#include "os2api.h"
#include "xvfb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

struct Run {
    double ms;
    long peakKb;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A child's chatter would hide the figures.
void Quiet() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
}

void WritePicture(const fs::path& bmp, int width, int height) {
    bmpwriter::Image image{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels[std::size_t(y) * width + x] =
                std::uint32_t(x * 255 / width) << 16 | std::uint32_t(y * 255 / height) << 8 | 0x60;
    bmpwriter::Format format;
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, format);
    std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// In a child of its own: what the bench's heap grows by, the process timed
// as ours would inherit.
bool WritePictureApart(const fs::path& bmp, int width, int height) {
    pid_t writer = fork();
    if (writer == 0) {
        WritePicture(bmp, width, height);
        _exit(0);
    }
    int status = 0;
    return writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Run RunPeer(std::vector<std::string> command) {
    auto start = steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        Quiet();
        execvp(command[0].c_str(), ArgvOf(command).data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    double ms = duration<double, std::milli>(steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    return {ms, usage.ru_maxrss};
}

bool ChangeOnce(const char* setup) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    BOOL done = WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), setup);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return done;
}

// Ours, resident as the rotator is: the changes after a first one, timed
// around the six calls, in a child of its own. Its peak memory and that of
// the largest decoding child it started are what the kernel reports to
// each; the bench's other children (the peers, the converter) count for
// neither.
struct OursRun {
    double ms;
    long residentPeakKb;
    long decoderPeakKb;
};

OursRun RunOurs(const fs::path& drive, int changes) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {-1, 0, 0};
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        setenv("OS2_DRIVE_C", drive.c_str(), 1);
        std::vector<double> times;
        ChangeOnce("BACKGROUND=C:\\PICTURE.BMP");
        for (int i = 0; i < changes; ++i) {
            auto start = steady_clock::now();
            if (!ChangeOnce("BACKGROUND=C:\\PICTURE.BMP"))
                _exit(1);
            times.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        }
        rusage self{}, decoders{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &decoders);
        OursRun run{Median(times), self.ru_maxrss, decoders.ru_maxrss};
        if (write(pipeFds[1], &run, sizeof run) != sizeof run)
            _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    OursRun run{-1, 0, 0};
    if (read(pipeFds[0], &run, sizeof run) != sizeof run)
        run = {-1, 0, 0};
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return run;
}

Run MedianOf(const std::vector<std::string>& command, int runs) {
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        Run run = RunPeer(command);
        if (run.ms < 0)
            return run;
        times.push_back(run.ms);
        peak = std::max(peak, run.peakKb);
    }
    return {Median(times), peak};
}

void Report(const char* name, const Run& run) {
    if (run.ms < 0)
        std::printf("  %-28s failed or not installed\n", name);
    else
        std::printf("  %-28s %7.1f ms  peak %6ld KB\n", name, run.ms, run.peakKb);
}

void ReportOurs(const OursRun& run, double fastestPeer) {
    if (run.ms < 0) {
        std::printf("  %-28s failed\n", "kelvane (one change)");
        return;
    }
    std::printf("  %-28s %7.1f ms  peak %6ld KB resident, %6ld KB decoding child  (%.2f of the fastest peer)\n",
                "kelvane (one change)", run.ms, run.residentPeakKb, run.decoderPeakKb, run.ms / fastestPeer);
}

}  // namespace

int main() {
    fs::path drive = fs::temp_directory_path() / ("kelvane-x11-bench-" + std::to_string(getpid()));
    fs::create_directories(drive);
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        Xvfb server({"-screen", "0", std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x24"});
        if (!server.started()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        server.Select();
        unsetenv("OS2_DESKTOP_COMMAND");
        fs::path bmp = drive / "PICTURE.BMP";
        fs::path png = drive / "picture.png";
        if (!WritePictureApart(bmp, size[0], size[1])) {
            std::fprintf(stderr, "the picture could not be written\n");
            return 1;
        }
        std::string convert = "convert '" + bmp.string() + "' '" + png.string() + "' 2>/dev/null";
        bool havePng = std::system(convert.c_str()) == 0;

        std::printf("%dx%d, 24-bit BMP:\n", size[0], size[1]);
        Run feh = MedianOf({"feh", "--bg-fill", "--no-fehbg", bmp.string()}, 5);
        Run hsetroot = MedianOf({"hsetroot", "-fill", bmp.string()}, 5);
        Run xwallpaper = havePng ? MedianOf({"xwallpaper", "--zoom", png.string()}, 5) : Run{-1, 0};
        double fastest = 1e9;
        for (const Run& peer : {feh, hsetroot, xwallpaper})
            if (peer.ms > 0)
                fastest = std::min(fastest, peer.ms);
        ReportOurs(RunOurs(drive, 15), fastest);
        Report("feh --bg-fill", feh);
        Report("hsetroot -fill", hsetroot);
        Report("xwallpaper --zoom (PNG)", xwallpaper);
    }
    fs::remove_all(drive);
    return 0;
}

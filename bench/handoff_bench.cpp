// What handing a desktop that decodes for itself our own decoding adds to a
// change (our decode and writing the picture into the state folder; the
// desktop's own work is not ours), against one change of the X root on a
// virtual X server of the same size (the tests' Xvfb starter), for the same
// picture, at 1080p and 4K.
// Run by hand: build/kelvane-handoff-bench.
#include "bmpwriter.h"
#include "change_outcome.h"
#include "child_value.h"
#include "desktop/handoff/handoff.h"
#include "opened_picture.h"
#include "os2api.h"
#include "picture/picture.h"
#include "xvfb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr int kRuns = 15;

void WritePicture(const fs::path& bmp, int width, int height) {
    bmpwriter::Image image{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels[std::size_t(y) * width + x] = std::uint32_t(x * 255 / width) << 16 |
                                                       std::uint32_t(y * 255 / height) << 8 | 0x60;
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, bmpwriter::Format{});
    std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One change of the X root, the worker's part included.
bool ChangeWhole(PCSZ setup) {
    return WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), setup) && AwaitChangeOutcome() == ChangeOutcome::Shown;
}

// The median of `kRuns` calls of `step` after a first one, in a child of its
// own with the X desktop open as the rotator has it; -1 when a call fails.
double MedianMs(const std::function<bool()>& step) {
    std::optional<double> median = ValueOfChild<double>([&step] {
        HAB hab = WinInitialize(0);
        std::vector<double> times;
        bool ok = step();
        for (int i = 0; ok && i < kRuns; ++i) {
            auto start = steady_clock::now();
            ok = step();
            times.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        }
        WinTerminate(hab);
        std::sort(times.begin(), times.end());
        return ok ? times[times.size() / 2] : -1.0;
    });
    return median.value_or(-1);
}

bool TakeIt(const std::string&) {
    return true;
}

void Report(const char* what, double ms, double xRoot) {
    if (ms < 0)
        std::printf("  %-44s failed\n", what);
    else
        std::printf("  %-44s %7.1f ms  (%.2f of the X root's change)\n", what, ms, ms / xRoot);
}

}  // namespace

int main() {
    fs::path folder = fs::temp_directory_path() / ("kelvane-handoff-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "drive");
    setenv("OS2_DRIVE_C", (folder / "drive").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    for (const char* name : {"OS2_DESKTOP_COMMAND", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK"})
        unsetenv(name);
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        Xvfb server({"-screen", "0", std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x24"});
        if (!server.started()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        server.Select();
        fs::path bmp = folder / "drive" / "PICTURE.BMP";
        WritePicture(bmp, size[0], size[1]);
        std::string path = bmp.string();

        double xRoot = MedianMs([] { return ChangeWhole("BACKGROUND=C:\\PICTURE.BMP"); });
        double decode = MedianMs([&] {
            return DecodePictureFileInto(OpenedPicture(path).fd, size[0], size[1],
                                         [](const PixelRows&) { return true; });
        });
        double handOff = MedianMs([&] {
            return ShowHandedOff(OpenedPicture(path), LargestMonitorSize(), HandOffSize::Picture, TakeIt);
        });
        double filled = MedianMs([&] {
            return ShowHandedOff(OpenedPicture(path), LargestMonitorSize(), HandOffSize::Screen, TakeIt);
        });
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(folder / "state" / "kelvane"))
            bytes += entry.file_size();

        std::printf("%dx%d source, 24-bit BMP, on a screen of that size:\n", size[0], size[1]);
        std::printf("  %-44s %7.1f ms\n", "X root: one change", xRoot);
        Report("our decode alone", decode, xRoot);
        Report("hand-off: decode + write + rename", handOff, xRoot);
        Report("hand-off filled to the screen (LXQt)", filled, xRoot);
        std::printf("  %-44s %7.1f MB\n", "left in the state folder", bytes / 1e6);

        // A 4:3 picture must be scaled and cropped, for the X root as for LXQt.
        WritePicture(bmp, size[1] * 4 / 3, size[1]);
        double xRootScaled = MedianMs([] { return ChangeWhole("BACKGROUND=C:\\PICTURE.BMP"); });
        double filledScaled = MedianMs([&] {
            return ShowHandedOff(OpenedPicture(path), LargestMonitorSize(), HandOffSize::Screen, TakeIt);
        });
        std::printf("  4:3 source on that screen:\n");
        std::printf("  %-44s %7.1f ms\n", "X root: one change", xRootScaled);
        Report("hand-off filled to the screen (LXQt)", filledScaled, xRootScaled);
    }
    fs::remove_all(folder);
    return 0;
}

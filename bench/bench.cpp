// Measures what the rotator's speed rests on: one catalogue scan of a large
// folder against find(1), one idle pass of the loop, and the time from a space
// key to the desktop command's start.
#include "catalogue/catalogue.h"
#include "services.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>
#include <vector>

using namespace std::chrono;
namespace fs = std::filesystem;

// Sorts its own copy, so the caller's list keeps the order of the runs. The list must hold at
// least one value; index size / 2 is the middle of 7 runs (index 3) and the upper of the two
// middle values of 30 (index 15).
static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static double Milliseconds(steady_clock::time_point since) {
    return duration<double, std::milli>(steady_clock::now() - since).count();
}

// The process id in the folder's name keeps two benchmarks running at once apart. The first
// `pictures` names end in .BMP and the rest in .txt: with 100000 and 40, file0.BMP to file39.BMP,
// then file40.txt onwards.
static fs::path MakeDrive(int files, int pictures) {
    fs::path root = fs::temp_directory_path() / ("kelvane-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "OS2" / "BITMAP");
    for (int i = 0; i < files; ++i) {
        std::string name = "file" + std::to_string(i) + (i < pictures ? ".BMP" : ".txt");
        // The unnamed stream creates an empty file and closes it at the semicolon, so one
        // descriptor at a time is enough for the whole folder.
        std::ofstream(root / "OS2" / "BITMAP" / name);
    }
    return root;
}

static void BenchmarkScan(const fs::path& root) {
    setenv("OS2_DRIVE_C", root.c_str(), 1);
    std::vector<double> scans, finds;
    for (int run = 0; run < 7; ++run) {
        auto start = steady_clock::now();
        ScanBitmapDirectory("C:\\OS2\\BITMAP\\");
        scans.push_back(Milliseconds(start));
        // Released outside the timed span, so that the next run builds its catalogue anew and the
        // cost of freeing is not counted.
        ReleaseCatalogue();

        // std::system goes through a shell, so find's time includes starting both processes. The
        // quotes keep a temporary path with spaces in one piece.
        std::string command = "find '" + (root / "OS2" / "BITMAP").string() +
                              "' -maxdepth 1 -type f -iname '*.bmp' > /dev/null";
        start = steady_clock::now();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "find failed\n");
        finds.push_back(Milliseconds(start));
    }
    std::printf(
        "scan of 100000 files, 40 pictures: %.1f ms (%d catalogued); find: %.1f ms; "
        "ratio %.2f\n",
        Median(scans), SlotCount - 1, Median(finds), Median(scans) / Median(finds));
}

// Runs `body` in a child whose controlling terminal is a fresh pseudo-terminal.
template <typename Body>
static void InTerminal(Body body) {
    int master;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        body();
        // The child has to end here; otherwise it would run on into the parent's read loop.
        EndProcess(0);
    }
    char buffer[4096];
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        // Linux reports EIO, not end of file, once the child's side of the terminal is closed, so
        // a negative result is a normal end too. Reading comes before waitpid because a child
        // blocked on a full terminal would not exit.
        if (got <= 0)
            break;
        fwrite(buffer, 1, got, stdout);
    }
    waitpid(child, nullptr, 0);
    close(master);
}

static void BenchmarkIdlePass() {
    InTerminal([] {
        const int passes = 2000000;
        auto start = steady_clock::now();
        int keys = 0;
        for (int i = 0; i < passes; ++i) {
            keys += KeyIsWaiting();
            ReadClock();
        }
        double ns = duration<double, std::nano>(steady_clock::now() - start).count() / passes;
        PrintFormatted("idle pass (KeyIsWaiting + ReadClock): %.0f ns (%d keys)\n", ns, keys);
    });
}

// Gives 0 while the file is missing or still empty, which the waiting loop takes as "not started
// yet".
static long long ReadStamp(const fs::path& file) {
    std::ifstream in(file);
    long long value = 0;
    in >> value;
    return value;
}

static void BenchmarkSpaceToCommand(const fs::path& root, const char* kelvane, const char* stamp) {
    fs::path stampFile = root / "stamp";
    std::string command = std::string(stamp) + " " + stampFile.string();
    int master;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        setenv("OS2_DRIVE_C", root.c_str(), 1);
        setenv("OS2_DESKTOP_COMMAND", command.c_str(), 1);
        execl(kelvane, "kelvane", "3600", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(milliseconds(500));
    std::vector<double> latencies;
    char buffer[4096];
    for (int run = 0; run < 30; ++run) {
        // Without this the stamp of the run before would be read as this run's answer.
        fs::remove(stampFile);
        timespec sent;
        clock_gettime(CLOCK_MONOTONIC, &sent);
        if (write(master, " ", 1) != 1)
            break;
        while (ReadStamp(stampFile) == 0) {
            // Drains the program's output while waiting, so that a full terminal cannot block it.
            // The 1 ms timeout paces the rereading but adds nothing to the latency, since the
            // stamp holds the command's own clock reading.
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 1) > 0 && read(master, buffer, sizeof buffer) <= 0)
                break;
        }
        long long sentNs = sent.tv_sec * 1000000000LL + sent.tv_nsec;
        latencies.push_back((ReadStamp(stampFile) - sentNs) / 1e6);
    }
    if (write(master, "q", 1) != 1)
        std::fprintf(stderr, "could not quit\n");
    waitpid(child, nullptr, 0);
    close(master);
    std::printf("space key to desktop command started: %.2f ms (median of %zu)\n", Median(latencies), latencies.size());
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KELVANE STAMP\n", argv[0]);
        return 2;
    }
    fs::path root = MakeDrive(100000, 40);
    BenchmarkScan(root);
    // Text left in the buffer would be copied into the children forked next and could be printed
    // twice.
    std::fflush(stdout);
    BenchmarkIdlePass();
    BenchmarkSpaceToCommand(root, argv[1], argv[2]);
    fs::remove_all(root);
    return 0;
}

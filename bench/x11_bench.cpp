// Times one background change on a virtual X server against the wallpaper
// setters people use (feh, hsetroot, xwallpaper), at 1080p and 4K, for a
// picture of the screen's size and for pictures that must be shrunk or
// grown, and compares peak memory: ours is that of the resident process and
// that of the decoding child, which holds the picture while it is drawn.
//
// By default the changes follow one another. With --idle SECONDS, each
// setter changes once every SECONDS, as the rotator does in real use: the
// time between is really waited, the setters taking turns, so whatever a
// long idle does to the memory and caches a change uses (the system hands
// out pages that were free for a while, the caches hold others' data) is
// what the change meets. Run by hand: build/kelvane-x11-bench [--idle 60].
#include "argv.h"
#include "bmpwriter.h"
#include "change_outcome.h"
#include "os2api.h"
#include "xvfb.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

double Percentile(std::vector<double> values, int percent) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// A child's chatter would hide the figures.
void Quiet() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
}

std::unique_ptr<Xvfb> StartXvfb(int width, int height, std::string* display) {
    auto server = std::make_unique<Xvfb>(std::vector<std::string>{
        "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"});
    *display = server->name();
    return server->started() ? std::move(server) : nullptr;
}

bmpwriter::Image Gradient(int width, int height) {
    bmpwriter::Image image{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels[std::size_t(y) * width + x] = std::uint32_t(x * 255 / width) << 16 |
                                                       std::uint32_t(y * 255 / height) << 8 | ((x ^ y) & 0x3F);
    return image;
}

std::uint32_t Crc(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    PutU32(out, std::uint32_t(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc(out.data() + start, out.size() - start));
}

// The same picture for xwallpaper, which reads PNG: stored, not compressed.
std::vector<std::uint8_t> Png(const bmpwriter::Image& image) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t pixel = image.pixels[std::size_t(y) * image.width + x];
            raw.insert(raw.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
        }
    }
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        std::size_t count = std::min<std::size_t>(65535, raw.size() - at);
        zlib.insert(zlib.end(), {std::uint8_t(at + count == raw.size()), std::uint8_t(count), std::uint8_t(count >> 8),
                                 std::uint8_t(~count), std::uint8_t(~count >> 8)});
        zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + count);
    }
    PutU32(zlib, b << 16 | a);
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutU32(header, image.width);
    PutU32(header, image.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});
    return png;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// In a child of its own: what the bench's heap grows by, the process timed
// as ours would inherit.
bool WritePicturesApart(const fs::path& bmp, const fs::path& png, int width, int height) {
    pid_t writer = fork();
    if (writer == 0) {
        bmpwriter::Image image = Gradient(width, height);
        WriteFile(bmp, bmpwriter::WriteBmp(image, bmpwriter::Format{}));
        WriteFile(png, Png(image));
        _exit(0);
    }
    int status = 0;
    return writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Run {
    double ms;
    long peakKb;
};

Run RunPeer(const std::vector<std::string>& command, const std::string& display) {
    auto start = steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        Quiet();
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> words = command;
        execvp(words[0].c_str(), ArgvOf(words).data());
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
    // The whole change, the worker's part included.
    bool done = WinSetObjectData(WinQueryObject("<WP_DESKTOP>"), setup) && AwaitChangeOutcome() == ChangeOutcome::Shown;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return done;
}

// What of the process's resident memory is its own, not the libraries'
// pages, which count or not as the page cache holds them.
long OwnMemoryKb() {
    std::ifstream status("/proc/self/status");
    long kb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssShmem:", 0) == 0)
            kb += std::atol(line.c_str() + line.find(':') + 1);
    return kb;
}

// Ours, resident as the rotator is, in a child of its own that makes a
// change, timed around the six calls, each time it is asked. Its peak
// memory and that of the largest decoding child it started are what the
// kernel reports to each; the bench's other children count for neither.
class Ours {
public:
    Ours(const fs::path& drive, const std::string& display, const std::string& setup) {
        int ask[2], answer[2];
        if (pipe2(ask, O_CLOEXEC) != 0 || pipe2(answer, O_CLOEXEC) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            // The other setters' pipes too, or they would never see their end.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ask[0] && fd != answer[1])
                    close(fd);
            setenv("OS2_DRIVE_C", drive.c_str(), 1);
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("OS2_DESKTOP_COMMAND");
            Serve(ask[0], answer[1], setup);
        }
        close(ask[0]);
        close(answer[1]);
        ask_ = ask[1];
        answer_ = answer[0];
    }

    // Milliseconds; negative when the change failed.
    double Change() {
        double ms = -1;
        char word = 'c';
        if (write(ask_, &word, 1) != 1 || read(answer_, &ms, sizeof ms) != sizeof ms)
            return -1;
        return ms;
    }

    // The peaks, in KB, of the resident process and of its decoding
    // children, and the resident process's own memory at the end.
    std::array<long, 3> Stop() {
        close(ask_);
        std::array<long, 3> peaks{0, 0, 0};
        if (read(answer_, peaks.data(), sizeof peaks) != sizeof peaks)
            peaks = {0, 0, 0};
        close(answer_);
        waitpid(child_, nullptr, 0);
        return peaks;
    }

private:
    [[noreturn]] static void Serve(int ask, int answer, const std::string& setup) {
        // The first two connect, make the two canvases and bring each into
        // use, here and in the server: what a process pays once in its life.
        ChangeOnce(setup.c_str());
        ChangeOnce(setup.c_str());
        char word;
        while (read(ask, &word, 1) == 1) {
            auto start = steady_clock::now();
            bool done = ChangeOnce(setup.c_str());
            double ms = done ? duration<double, std::milli>(steady_clock::now() - start).count() : -1;
            if (write(answer, &ms, sizeof ms) != sizeof ms)
                _exit(1);
        }
        rusage self{}, decoders{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &decoders);
        std::array<long, 3> peaks{self.ru_maxrss, decoders.ru_maxrss, OwnMemoryKb()};
        _exit(write(answer, peaks.data(), sizeof peaks) == sizeof peaks ? 0 : 1);
    }

    pid_t child_ = -1;
    int ask_ = -1, answer_ = -1;
};

// One picture on one screen, and every setter's times for it.
struct Case {
    int screenWidth, screenHeight, width, height;
    // Ours has a server of its own: each peer frees what the setter before
    // it left, which would end our kept connection every time.
    std::string display, peerDisplay, name;
    fs::path bmp, png;
    std::unique_ptr<Ours> ours;
    std::vector<double> times[4];  // ours, feh, hsetroot, xwallpaper
    long peerPeakKb[4] = {0, 0, 0, 0};
};

const char* const kSetters[] = {"kelvane (one change)", "feh --bg-fill", "hsetroot -fill", "xwallpaper --zoom (PNG)"};

std::vector<std::string> PeerCommand(const Case& c, int setter) {
    switch (setter) {
        case 1: return {"feh", "--bg-fill", "--no-fehbg", c.bmp.string()};
        case 2: return {"hsetroot", "-fill", c.bmp.string()};
        default: return {"xwallpaper", "--zoom", c.png.string()};
    }
}

void ChangeWith(Case& c, int setter) {
    double ms = setter == 0 ? c.ours->Change() : -1;
    if (setter > 0) {
        Run run = RunPeer(PeerCommand(c, setter), c.peerDisplay);
        ms = run.ms;
        c.peerPeakKb[setter] = std::max(c.peerPeakKb[setter], run.peakKb);
    }
    if (ms >= 0)
        c.times[setter].push_back(ms);
}

void Report(Case& c) {
    std::array<long, 3> peaks = c.ours->Stop();
    std::printf("%dx%d screen, %dx%d 24-bit picture:\n", c.screenWidth, c.screenHeight, c.width, c.height);
    double fastest = 1e9;
    for (int setter = 1; setter < 4; ++setter)
        if (!c.times[setter].empty())
            fastest = std::min(fastest, Percentile(c.times[setter], 50));
    for (int setter = 0; setter < 4; ++setter) {
        const std::vector<double>& times = c.times[setter];
        if (times.empty()) {
            std::printf("  %-26s failed or not installed\n", kSetters[setter]);
            continue;
        }
        double median = Percentile(times, 50), p90 = Percentile(times, 90);
        std::printf("  %-26s median %6.1f ms  p90 %6.1f ms (%.2fx)  %.3f of the fastest peer", kSetters[setter], median,
                    p90, p90 / median, median / fastest);
        if (setter == 0)
            std::printf("  peak %ld KB resident (%ld KB its own), %ld KB decoding child\n", peaks[0], peaks[2],
                        peaks[1]);
        else
            std::printf("  peak %ld KB\n", c.peerPeakKb[setter]);
    }
}

// Back to back: each setter's changes in a row.
void RunInTurn(std::vector<std::unique_ptr<Case>>& cases, int changes) {
    for (auto& c : cases) {
        for (int setter = 0; setter < 4; ++setter)
            for (int i = 0; i < changes; ++i)
                ChangeWith(*c, setter);
        Report(*c);
    }
}

// Each setter once a round, `idle` apart from its last change, the setters
// and cases taking turns in between.
void RunIdle(std::vector<std::unique_ptr<Case>>& cases, int changes, int idle) {
    int turns = int(cases.size()) * 4;
    auto gap = milliseconds(idle * 1000 / turns);
    auto next = steady_clock::now();
    for (int round = 0; round < changes; ++round)
        for (int setter = 0; setter < 4; ++setter)
            for (auto& c : cases) {
                std::this_thread::sleep_until(next);
                next += gap;
                ChangeWith(*c, setter);
            }
    for (auto& c : cases)
        Report(*c);
}

}  // namespace

int main(int argc, char** argv) {
    int idle = argc == 3 && std::strcmp(argv[1], "--idle") == 0 ? std::atoi(argv[2]) : 0;
    fs::path drive = fs::temp_directory_path() / ("kelvane-x11-bench-" + std::to_string(getpid()));
    fs::create_directories(drive);
    // Screen-sized pictures; with no long idle, shrunk by 2/3 and grown by 2 too.
    std::vector<std::array<int, 4>> shapes;
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        shapes.push_back({w, h, w, h});
        if (idle == 0) {
            shapes.push_back({w, h, w * 3 / 2, h * 3 / 2});
            shapes.push_back({w, h, w / 2, h / 2});
        }
    }
    std::vector<std::unique_ptr<Xvfb>> servers;
    std::vector<std::unique_ptr<Case>> cases;
    for (const auto& shape : shapes) {
        auto c = std::make_unique<Case>();
        c->screenWidth = shape[0], c->screenHeight = shape[1], c->width = shape[2], c->height = shape[3];
        servers.push_back(StartXvfb(c->screenWidth, c->screenHeight, &c->display));
        servers.push_back(StartXvfb(c->screenWidth, c->screenHeight, &c->peerDisplay));
        c->name = "P" + std::to_string(cases.size()) + ".BMP";
        c->bmp = drive / c->name;
        c->png = drive / ("p" + std::to_string(cases.size()) + ".png");
        if (!servers.back() || !servers.end()[-2] || !WritePicturesApart(c->bmp, c->png, c->width, c->height)) {
            std::fprintf(stderr, "Xvfb did not start, or the pictures could not be written\n");
            return 1;
        }
        c->ours = std::make_unique<Ours>(drive, c->display, "BACKGROUND=C:\\" + c->name);
        cases.push_back(std::move(c));
    }
    if (idle > 0)
        RunIdle(cases, 10, idle);
    else
        RunInTurn(cases, 15);
    servers.clear();
    fs::remove_all(drive);
    return 0;
}

#include "scenarios.h"
#include "change_outcome.h"

#include "background_holder.h"
#include "child_value.h"
#include "bmpwriter.h"
#include "wayland/holder_socket.h"
#include "wayland/holder_start.h"
#include "os2api.h"
#include "temporary_folder.h"
#include "waiting.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace scenarios {

namespace {

using namespace std::chrono_literals;

// sway's first headless output, and the one created later.
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kAddedWidth = 1920, kAddedHeight = 1080;
constexpr const char* kAdded = "HEADLESS-2";
constexpr const char* kPictures[] = {"SKY.BMP", "SEA.BMP"};

// Stripes of a wider shape than the screens, so that the fill crops and
// scales.
bmpwriter::Image Stripes(int shift) {
    bmpwriter::Image image{150, 60, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t index = std::uint32_t(x / 7 + y / 5 + shift) % 16;
            image.pixels.push_back(index * 16 << 16 | (255 - index * 16) << 8 | (index * 97) % 256);
        }
    return image;
}

// The screen a picture fills, decoded in a child of its own: a decode in
// the test's process would leave it the shared decode buffer, and the runs
// forked after it would never make the call that maps one.
Screen FilledScreenApart(const std::string& path, int width, int height) {
    std::optional<std::string> bytes = BytesOfChild([&] {
        Screen screen = FilledScreen(path, width, height);
        return std::string(reinterpret_cast<const char*>(screen.pixels.data()),
                           screen.pixels.size() * sizeof screen.pixels[0]);
    });
    Screen screen{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    if (!bytes || bytes->size() != screen.pixels.size() * sizeof screen.pixels[0])
        return {};
    std::memcpy(screen.pixels.data(), bytes->data(), bytes->size());
    return screen;
}

// The compositor and the pictures of every run of a test process, made in
// the test's own process, where no host call fails: a run forks from it and
// sees them as they were made.
struct Session {
    TemporaryFolder folder{"kelvane-holderfaults"};
    std::unique_ptr<HeadlessCompositor> sway;
    int swaysStarted = 0;
    // A run of HolderOutputAdded adds an output to its sway, which the
    // scenarios of one output must not inherit.
    bool outputAdded = false;
    Screen shown[2];
    Screen shownOnAdded[2];
    std::unique_ptr<OtherVersionHolder> standIn;

    Session() {
        // sway runs as `nobody` under a root test, and finds its runtime
        // folder through this one.
        fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        for (int i = 0; i < 2; ++i) {
            std::string path = folder.AddBytes(std::string("drive/OS2/BITMAP/") + kPictures[i],
                                               bmpwriter::WriteBmp(Stripes(i * 8), bmpwriter::Plain(24)));
            shown[i] = FilledScreenApart(path, kWidth, kHeight);
            shownOnAdded[i] = FilledScreenApart(path, kAddedWidth, kAddedHeight);
        }
    }
    fs::path runtime() const { return sway->runtime(); }
    std::string socketPath() const { return HolderSocket(*sway); }
};

Session& TheSession() {
    static Session session;
    return session;
}

void StartSway(Session* session) {
    session->sway.reset();
    session->outputAdded = false;
    std::string runtime = session->folder / ("sway-" + std::to_string(++session->swaysStarted)) + "/runtime";
    session->sway = std::make_unique<HeadlessCompositor>(Compositor::Sway, runtime, "");
}

// The links Kelvane gives sway lie in folders of its own in the runtime
// folder, one for each run; those of runs before are removed before each.
std::vector<fs::path> LinkFolders(const Session& session) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(session.runtime(), error))
        if (entry.path().filename().string().starts_with("kelvane-") && entry.is_directory(error))
            folders.push_back(entry.path());
    return folders;
}

// And the links a run before gave sway.
void EndHolders(const Session& session) {
    for (pid_t holder : Holders(session.runtime()))
        kill(holder, SIGKILL);
    WaitFor([&] { return Holders(session.runtime()).empty(); }, 5s);
    std::error_code error;
    for (const fs::path& folder : LinkFolders(session))
        fs::remove_all(folder, error);
}

// The holder started as the program starts it, but by the test: it shows
// the first picture before the run begins.
void StartHolder(const Session& session) {
    fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "kelvane-background";
    std::string picture = session.folder / (std::string("drive/OS2/BITMAP/") + kPictures[0]);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("WAYLAND_DISPLAY", session.sway->display().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", session.runtime().c_str(), 1);
        setenv("SWAYSOCK", session.sway->swaySocket().c_str(), 1);
        int fd = open(picture.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, holder_start::kPictureFd) != holder_start::kPictureFd)
            _exit(127);
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    WaitFor([&] { return session.sway->Shoot() == session.shown[0]; }, 5s);
}

// A holder left by a Kelvane of another version, in front of the real one.
void StartOtherVersionInFront(Session* session) {
    session->standIn = std::make_unique<OtherVersionHolder>(session->socketPath(), holder_socket::kVersion + 1,
                                                            std::nullopt);
}

// Each run finds what its scenario needs, whatever the run before left.
void PrepareNoHolder() {
    Session& session = TheSession();
    if (!session.sway || session.outputAdded)
        StartSway(&session);
    EndHolders(session);
}

void PrepareRunningHolder() {
    Session& session = TheSession();
    if (!session.sway || session.outputAdded)
        StartSway(&session);
    if (Holders(session.runtime()).size() != 1 || session.sway->Shoot() != session.shown[0]) {
        EndHolders(session);
        StartHolder(session);
    }
}

void PrepareOtherVersion() {
    Session& session = TheSession();
    session.standIn.reset();
    if (!session.sway || session.outputAdded)
        StartSway(&session);
    EndHolders(session);
    StartHolder(session);
    StartOtherVersionInFront(&session);
}

// sway 1.7 unplugs none of its headless outputs: each run has a sway of
// its own, with one output.
void PrepareFreshSway() {
    StartSway(&TheSession());
    TheSession().outputAdded = true;
}

void UseSession(const std::string& folder) {
    const Session& session = TheSession();
    setenv("OS2_DRIVE_C", (session.folder / "drive").c_str(), 1);
    setenv("XDG_STATE_HOME", (fs::path(folder) / "state").c_str(), 1);
    setenv("WAYLAND_DISPLAY", session.sway->display().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", session.runtime().c_str(), 1);
    setenv("SWAYSOCK", session.sway->swaySocket().c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    for (const char* name : {"OS2_DESKTOP_COMMAND", "DESKTOP_SESSION", "DISPLAY"})
        unsetenv(name);
}

// sway's own background, which scales the picture in a way of its own, and
// under a root test runs as `nobody`, who may not read the link it is
// given: what is checked is that it was given a picture.
constexpr const char* kBySway = "given to sway's own background";

// The link's target is the picture as Kelvane hands it off, decoded.
bool SwayGivenAPicture() {
    std::error_code error;
    for (const fs::path& folder : LinkFolders(TheSession()))
        for (const fs::directory_entry& link : fs::directory_iterator(folder, error))
            if (link.is_symlink(error) && fs::is_regular_file(link.path(), error))
                return true;
    return false;
}

// With no holder up, a layer shell that did not answer leaves the change to
// sway's own background.
bool BySway(const std::string&, const std::string& clean, const std::string& got) {
    return clean.ends_with("shown whole") && got.ends_with(kBySway);
}

bool ShowOn(const std::vector<std::string>& outputs, int picture) {
    const Session& session = TheSession();
    for (const std::string& output : outputs)
        if (session.sway->Shoot(output) != (output == kAdded ? session.shownOnAdded : session.shown)[picture])
            return false;
    return true;
}

// One change as the rotator makes it, and what `then` does after it. One
// that goes through must show its picture whole on every output, with one
// holder left; one that fails must leave what was shown (on the first
// output, the one there before), and its holder, as they were.
void Change(
    int picture, const std::vector<std::string>& outputs, const std::function<void()>& then = [] {}) {
    const Session& session = TheSession();
    std::size_t holdersBefore = Holders(session.runtime()).size();
    std::optional<Screen> before = session.sway->Shoot(outputs[0]);
    HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
    std::string setup = std::string("BACKGROUND=C:\\OS2\\BITMAP\\") + kPictures[picture];
    bool taken = desktop != NULLHANDLE && WinSetObjectData(desktop, setup.c_str()) == TRUE;
    bool changed = AwaitChangeOutcome() == ChangeOutcome::Shown && taken;
    then();
    std::string name = std::string("change to ") + kPictures[picture];
    if (changed) {
        bool whole = WaitFor([&] { return ShowOn(outputs, picture); }, 2s);
        std::size_t holders = Holders(session.runtime()).size();
        bool one = holders == 1 || WaitFor([&] { return Holders(session.runtime()).size() == 1; }, 2s);
        if (whole)
            hostsweep::Step(name, true, one ? "shown whole" : "shown, but not by one holder");
        else if (holders == 0 && SwayGivenAPicture())
            hostsweep::Step(name, true, kBySway);
        else
            hostsweep::Step(name, true, "said done, but not shown whole");
        return;
    }
    std::this_thread::sleep_for(200ms);
    std::size_t holdersAfter = Holders(session.runtime()).size();
    if (ShowOn(outputs, picture))
        hostsweep::Step(name, true, "said failed, but shown");
    else if (!before || session.sway->Shoot(outputs[0]) != *before)
        hostsweep::Step(name, true, "failed, the background broken");
    else if (holdersAfter != std::min<std::size_t>(holdersBefore, 1))
        hostsweep::Step(name, true, "failed, " + std::to_string(holdersAfter) + " holders left");
    else
        hostsweep::Step(name, false, "the background left as it was");
}

void StartedBody(const std::string& folder) {
    UseSession(folder);
    Change(0, {""});
}

void ShownInRunningBody(const std::string& folder) {
    UseSession(folder);
    Change(1, {""});
    Change(0, {""});
}

// The new holder ends the one of another version; the next change is its.
void TakeOverBody(const std::string& folder) {
    UseSession(folder);
    Change(1, {""});
    Change(0, {""});
}

// The holder draws an output added after it started, and the next change
// reaches both outputs.
void OutputAddedBody(const std::string& folder) {
    UseSession(folder);
    Change(0, {"HEADLESS-1", kAdded}, [] { TheSession().sway->Sway("create_output"); });
    Change(1, {"HEADLESS-1", kAdded});
}

}  // namespace

const hostsweep::Scenario kHolderStarted = {"HolderStarted", StartedBody, {}, {}, BySway, PrepareNoHolder};
const hostsweep::Scenario kHolderShownInRunning = {"HolderShownInRunning", ShownInRunningBody, {}, {}, nullptr,
                                                   PrepareRunningHolder};
const hostsweep::Scenario kHolderTakesOver = {"HolderTakesOver", TakeOverBody, {}, {}, nullptr, PrepareOtherVersion};
const hostsweep::Scenario kHolderOutputAdded = {"HolderOutputAdded", OutputAddedBody, {}, {}, BySway, PrepareFreshSway};

}  // namespace scenarios

/*
 * Starts sway, phoc or labwc in a child process, as another user where Nobody() gives one, and
 * works it through outside clients. The constructor writes the configuration beside the runtime
 * folder, forks, waits for the sockets to appear and then for a first screenshot to succeed.
 * Screenshots and sway commands both go through RunClient, which sends a client's output to a
 * file; for a screenshot, ReadPpm turns that file into pixels. Kill, also called by the
 * destructor, ends the compositor.
 */
#include "compositor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "argv.h"
#include "temporary_folder.h"

namespace fs = std::filesystem;

namespace {

std::string EntryNamed(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        // The lock file beside a display's socket shares its prefix ("wayland-0.lock") and must
        // not be taken for it. A folder that cannot be read gives an empty name.
        if (name.starts_with(prefix) && !name.ends_with(".lock"))
            return name;
    }
    return "";
}

// Runs `argv` as `identity` in the compositor's session; its exit status.
// What the child uses is made before the fork: a thread of this process
// may hold the allocator's lock at that moment, for good in the child.
int RunClient(std::vector<std::string> argv, std::vector<std::string> env, std::optional<Identity> identity,
              const fs::path& output) {
    std::vector<char*> argp = ArgvOf(argv), envp = ArgvOf(env);
    pid_t pid = fork();
    if (pid == 0) {
        // The file itself closes at the exec, but the copies dup2 makes stay open as the client's
        // output.
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (out < 0 || null < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0)
            _exit(121);
        // Done before the change of user, which may take away the right to give a file away.
        if (identity && fchown(out, identity->uid, identity->gid) != 0)
            _exit(121);
        if (identity)
            BecomeOrExit(*identity);
        execve(argp[0], argp.data(), envp.data());
        // Reached only when the exec fails; 121 stands for a failed setup.
        _exit(127);
    }
    return pid < 0 ? -1 : WaitForExit(pid);
}

std::optional<Screen> ReadPpm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    Screen screen;
    int depth = 0;
    if (!(in >> magic >> screen.width >> screen.height >> depth) || magic != "P6" || depth != 255)
        return std::nullopt;
    // One whitespace byte ends the header. Skipping more could swallow pixel bytes that happen to
    // look like whitespace.
    in.get();
    std::string rgb(std::istreambuf_iterator<char>(in), {});
    // A shot cut short is refused: 4 by 2 pixels must come to exactly 24 bytes.
    if (rgb.size() != std::size_t(screen.width) * screen.height * 3)
        return std::nullopt;
    // The casts to unsigned bytes keep values from 0x80 up from spreading their sign into the
    // other channels; FF 80 00 becomes 0xFF8000.
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        screen.pixels.push_back(std::uint32_t(std::uint8_t(rgb[i])) << 16 |
                                std::uint32_t(std::uint8_t(rgb[i + 1])) << 8 | std::uint8_t(rgb[i + 2]));
    return screen;
}

std::string SwayConfig(const std::string& settings) {
    return "xwayland disable\noutput * bg #ff0000 solid_color\n" + settings;
}

// A cursor theme of one clear pixel under the pointer's names, in
// `folder`/clear: labwc draws its pointer on a headless output, where it
// would cover part of the background.
void WriteClearCursorTheme(const fs::path& folder) {
    fs::create_directories(folder / "clear" / "cursors");
    // An Xcursor file: its header, a table of one image, and that image (1x1,
    // nominal size 24, ARGB 0).
    const std::uint32_t words[] = {0x72756358, 16, 0x10000, 1, 0xfffd0002, 24, 28, 36, 0xfffd0002,
                                   24,         1,  1,       1, 0,          0,  0,  0};
    std::string bytes;
    // Lowest byte first, as Xcursor files have it, whatever the host's order: 16 goes out as 10 00
    // 00 00.
    for (std::uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(word >> (8 * i)));
    for (const char* name : {"default", "left_ptr"})
        std::ofstream(folder / "clear" / "cursors" / name, std::ios::binary) << bytes;
}

// Writes the compositor's configuration into `folder`; the command that
// runs it on that.
std::vector<std::string> Configured(Compositor kind, const fs::path& folder, const std::string& settings) {
    switch (kind) {
        case Compositor::Sway:
            std::ofstream(folder / "sway.config") << SwayConfig(settings);
            return {"/usr/bin/sway", "-c", (folder / "sway.config").string()};
        case Compositor::Phoc:
            std::ofstream(folder / "phoc.ini") << settings;
            return {"/usr/bin/phoc", "-C", (folder / "phoc.ini").string()};
        case Compositor::Labwc:
            fs::create_directories(folder / "labwc");
            // An empty file would not be valid XML, so without settings a bare root element is
            // written.
            std::ofstream(folder / "labwc" / "rc.xml") << (settings.empty() ? "<labwc_config/>\n" : settings);
            return {"/usr/bin/labwc", "-C", (folder / "labwc").string()};
    }
    return {};
}

}  // namespace

HeadlessCompositor::HeadlessCompositor(Compositor kind, const fs::path& runtime, const std::string& settings,
                                       const std::string& parentSocket)
    : kind_(kind), runtime_(runtime), identity_(Nobody()) {
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    std::vector<std::string> argv = Configured(kind, runtime_.parent_path(), settings);
    WriteClearCursorTheme(runtime_.parent_path() / "cursors");
    // The folder is open to its owner alone, so it must belong to the user the compositor will run
    // as.
    if (identity_ && chown(runtime_.c_str(), identity_->uid, identity_->gid) != 0)
        return;
    std::vector<std::string> env = Environment(parentSocket);
    std::vector<char*> argp = ArgvOf(argv), envp = ArgvOf(env);
    std::string log = (runtime_.parent_path() / "compositor.log").string();
    pid_ = fork();
    if (pid_ == 0)
        Run(argp, envp, log);
    // sway names its socket after its user and process; one killed before
    // it in the same folder leaves its own behind.
    std::string swaySocket = "sway-ipc." + std::to_string(identity_ ? identity_->uid : getuid()) + "." +
                             std::to_string(pid_) + ".sock";
    auto up = [&] {
        return !EntryNamed(runtime_, "wayland-").empty() &&
               (kind != Compositor::Sway || fs::exists(runtime_ / swaySocket));
    };
    // waitpid returns 0 while the compositor runs; anything else ends the wait early instead of
    // sitting out its time.
    WaitFor([&] { return up() || waitpid(pid_, nullptr, WNOHANG) != 0; });
    if (!up() || kill(pid_, 0) != 0)
        return;
    // Set before the wait below, since Shoot hands display_ to grim.
    display_ = EntryNamed(runtime_, "wayland-");
    if (kind == Compositor::Sway)
        swaySocket_ = (runtime_ / swaySocket).string();
    // The outputs are there once a client can shoot them.
    WaitFor([&] { return Shoot().has_value(); });
}

// This is the compositor's whole environment, so nothing of the caller's session leaks in. With a
// parent socket it runs nested, as a client of that compositor; otherwise its outputs are
// headless. Pixman renders in software, and no input devices are needed.
std::vector<std::string> HeadlessCompositor::Environment(const std::string& parentSocket) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "HOME=" + runtime_.string(),
                                    "XDG_RUNTIME_DIR=" + runtime_.string(),
                                    parentSocket.empty() ? "WLR_BACKENDS=headless" : "WLR_BACKENDS=wayland",
                                    "WLR_LIBINPUT_NO_DEVICES=1",
                                    "WLR_RENDERER=pixman",
                                    "XCURSOR_PATH=" + (runtime_.parent_path() / "cursors").string(),
                                    "XCURSOR_THEME=clear"};
    if (!parentSocket.empty())
        env.push_back("WAYLAND_DISPLAY=" + parentSocket);
    return env;
}

// In the child, with all made before the fork (see RunClient): a session of
// its own, its log, its folder, its user.
void HeadlessCompositor::Run(const std::vector<char*>& argv, const std::vector<char*>& env,
                             const std::string& logFile) const {
    // Makes the child leader of a process group numbered like itself, which is what lets Kill
    // signal -pid_.
    setsid();
    // Opened while the child still has its first user's rights; appending keeps what an earlier
    // compositor under the same parent folder logged.
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0 || dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0 || chdir(runtime_.c_str()) != 0)
        _exit(121);
    if (identity_)
        BecomeOrExit(*identity_);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
}

HeadlessCompositor::~HeadlessCompositor() {
    Kill();
}

void HeadlessCompositor::Kill() {
    if (pid_ <= 0)
        return;
    // The minus sign addresses the whole group, so helpers the compositor started in it end too.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Makes a second call, such as the destructor's after an explicit Kill, do nothing.
    pid_ = -1;
}

std::string HeadlessCompositor::log() const {
    return ReadFile(runtime_.parent_path() / "compositor.log");
}

std::optional<Screen> HeadlessCompositor::Shoot(const std::string& output) const {
    // Named after the thread, so that shots taken at the same time do not overwrite each other.
    fs::path shot = runtime_ / ("shot-" + std::to_string(gettid()) + ".ppm");
    std::vector<std::string> argv = {"/usr/bin/grim", "-t", "ppm"};
    if (!output.empty())
        argv.insert(argv.end(), {"-o", output});
    // Has grim write to standard output, which RunClient has pointed at the shot file.
    argv.push_back("-");
    if (RunClient(argv, {"XDG_RUNTIME_DIR=" + runtime_.string(), "WAYLAND_DISPLAY=" + display_}, identity_, shot) != 0)
        return std::nullopt;
    return ReadPpm(ReadFile(shot));
}

std::optional<Screen> HeadlessCompositor::ShootUntil(const std::function<bool(const Screen&)>& shows,
                                                     const std::string& output,
                                                     std::chrono::milliseconds deadline) const {
    std::optional<Screen> shot;
    // The last shot is returned even if `shows` did not accept it before the deadline, so the
    // caller must test it again; it is none when the last attempt failed.
    WaitFor([&] { return (shot = Shoot(output)) && shows(*shot); }, deadline);
    return shot;
}

bool HeadlessCompositor::Sway(const std::string& command) const {
    fs::path reply = runtime_ / "swaymsg-reply";
    // The socket is named outright and the program by its full path, so an empty environment is
    // enough.
    return RunClient({"/usr/bin/swaymsg", "-s", swaySocket_, command}, {}, identity_, reply) == 0;
}

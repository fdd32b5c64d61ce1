#include "sway_servers.h"

#include "argv.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderSize = 14;
// Spaced as sway spaces its replies.
constexpr const char* kSuccess = "[ { \"success\": true } ]";
constexpr const char* kFailure =
    "[ { \"success\": false, \"parse_error\": false, \"error\": \"Invalid output\" } ]";

bool ReadExactly(int fd, std::size_t size, std::string* bytes) {
    bytes->resize(size);
    for (std::size_t done = 0; done < size;) {
        ssize_t length = read(fd, bytes->data() + done, size - done);
        if (length <= 0)
            return false;
        done += static_cast<std::size_t>(length);
    }
    return true;
}

std::string Message(const char* magic, std::uint32_t type, const std::string& payload) {
    std::string bytes(magic, 6);
    auto size = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
    bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
    return bytes + payload;
}

void Keep(const fs::path& file, const std::string& bytes) {
    fs::path partial = file.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << bytes;
    fs::rename(partial, file);
}

void Answer(int connection, SwayReply reply) {
    std::string answer;
    switch (reply) {
    case SwayReply::Success: answer = Message("i3-ipc", 0, kSuccess); break;
    case SwayReply::Failure: answer = Message("i3-ipc", 0, kFailure); break;
    case SwayReply::WrongMagic: answer = Message("i3-ipx", 0, kSuccess); break;
    case SwayReply::HangUp:
    case SwayReply::Silence: break;
    }
    if (!answer.empty() && write(connection, answer.data(), answer.size()) < 0)
        return;
}

[[noreturn]] void Serve(int listener, const fs::path& folder, SwayReply reply) {
    for (int count = 0;;) {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        std::string header;
        std::string payload;
        std::uint32_t size = 0;
        if (ReadExactly(connection, kHeaderSize, &header)) {
            std::memcpy(&size, header.data() + 6, sizeof size);
            if (ReadExactly(connection, size, &payload)) {
                Keep(folder / ("message-" + std::to_string(count++)), header + payload);
                Answer(connection, reply);
            }
        }
        // A silent compositor keeps the connection open and says nothing.
        if (reply != SwayReply::Silence)
            close(connection);
    }
}

void OutputToOrExit(const fs::path& file) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
        _exit(121);
}

// The name of the first entry of `folder` that begins with `prefix` and
// does not end with `unwanted`; empty when there is none.
std::string EntryNamed(const fs::path& folder, const std::string& prefix, const std::string& unwanted) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && !name.ends_with(unwanted))
            return name;
    }
    return "";
}

std::optional<HeadlessSway::Screenshot> ReadPpm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    HeadlessSway::Screenshot shot;
    int depth = 0;
    if (!(in >> magic >> shot.width >> shot.height >> depth) || magic != "P6" || depth != 255)
        return std::nullopt;
    in.get();
    shot.rgb.assign(std::istreambuf_iterator<char>(in), {});
    if (shot.rgb.size() != static_cast<std::size_t>(shot.width) * shot.height * 3)
        return std::nullopt;
    return shot;
}

}  // namespace

std::string RunCommandMessage(const std::string& command) {
    return Message("i3-ipc", 0, command);
}

std::string SubscribeMessage(const std::string& events) {
    return Message("i3-ipc", 2, events);
}

ServedSwaySocket::ServedSwaySocket(const fs::path& socketPath, SwayReply reply)
    : folder_(socketPath.string() + ".messages") {
    fs::create_directories(folder_);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        if (listener >= 0)
            close(listener);
        return;
    }
    pid_ = fork();
    if (pid_ == 0)
        Serve(listener, folder_, reply);
    close(listener);
}

ServedSwaySocket::~ServedSwaySocket() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::vector<std::string> ServedSwaySocket::Messages() const {
    std::vector<std::string> messages;
    for (int count = 0; fs::exists(folder_ / ("message-" + std::to_string(count))); ++count)
        messages.push_back(ReadFile(folder_ / ("message-" + std::to_string(count))));
    return messages;
}

HeadlessSway::HeadlessSway(const fs::path& folder)
    : runtime_(folder / "sway-runtime"), work_(folder / "sway-work"), identity_(Nobody()) {
    fs::create_directories(runtime_);
    fs::create_directories(work_);
    fs::permissions(runtime_, fs::perms::owner_all);
    if (identity_ && (chown(runtime_.c_str(), identity_->uid, identity_->gid) != 0 ||
                      chown(work_.c_str(), identity_->uid, identity_->gid) != 0))
        return;
    fs::path config = folder / "sway.config";
    std::ofstream(config) << "xwayland disable\noutput * bg #000000 solid_color\n";
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        OutputToOrExit(folder / "sway.log");
        if (chdir(work_.c_str()) != 0)
            _exit(122);
        std::vector<std::string> argv = {"sway", "-c", config.string()};
        if (identity_)
            argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(identity_->uid),
                                       "--regid=" + std::to_string(identity_->gid), "--clear-groups"});
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + work_.string(),
                                        "XDG_RUNTIME_DIR=" + runtime_.string(), "WLR_BACKENDS=headless",
                                        "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
        execve(("/usr/bin/" + argv[0]).c_str(), ArgvOf(argv).data(), ArgvOf(env).data());
        _exit(127);
    }
    bool up = WaitFor([&] {
        return waitpid(pid_, nullptr, WNOHANG) != 0 ||
               (!EntryNamed(runtime_, "sway-ipc.", ".lock").empty() &&
                !EntryNamed(runtime_, "wayland-", ".lock").empty());
    });
    std::string name = EntryNamed(runtime_, "sway-ipc.", ".lock");
    if (up && !name.empty() && kill(pid_, 0) == 0)
        socket_ = (runtime_ / name).string();
}

HeadlessSway::~HeadlessSway() {
    if (pid_ <= 0)
        return;
    kill(-pid_, SIGTERM);
    if (WaitWithDeadline(pid_) == -1)
        kill(-pid_, SIGKILL);
    kill(-pid_, SIGKILL);  // swaybg, if it outlived sway
}

std::string HeadlessSway::log() const {
    return ReadFile(runtime_.parent_path() / "sway.log");
}

std::optional<HeadlessSway::Screenshot> HeadlessSway::ShootUntil(bool (*shows)(const Screenshot&)) const {
    auto deadline = std::chrono::steady_clock::now() + kGenerousDeadline;
    std::optional<Screenshot> shot;
    while (!((shot = Shoot()) && shows(*shot)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return shot;
}

std::optional<HeadlessSway::Screenshot> HeadlessSway::Shoot() const {
    fs::path shot = work_ / "shot.ppm";
    std::string display = EntryNamed(runtime_, "wayland-", ".lock");
    pid_t pid = fork();
    if (pid == 0) {
        if (identity_)
            BecomeOrExit(*identity_);
        std::vector<std::string> argv = {"grim", "-t", "ppm", shot.string()};
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_.string(), "WAYLAND_DISPLAY=" + display};
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execve("/usr/bin/grim", ArgvOf(argv).data(), ArgvOf(env).data());
        _exit(127);
    }
    if (pid < 0 || WaitWithDeadline(pid) != 0)
        return std::nullopt;
    return ReadPpm(ReadFile(shot));
}

bool ShowsQuarters(const HeadlessSway::Screenshot& shot) {
    for (int quarter = 0; quarter < 4; ++quarter) {
        int x = shot.width / 4 + (quarter % 2) * shot.width / 2;
        int y = shot.height / 4 + (quarter / 2) * shot.height / 2;
        const char* pixel = shot.rgb.data() + (static_cast<std::size_t>(y) * shot.width + x) * 3;
        std::uint32_t colour = std::uint32_t(std::uint8_t(pixel[0])) << 16 |
                               std::uint32_t(std::uint8_t(pixel[1])) << 8 | std::uint8_t(pixel[2]);
        if (colour != kQuarters[quarter])
            return false;
    }
    return true;
}

#include "scenarios.h"

#include "change_outcome.h"
#include "os2api.h"

#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bmpwriter.h"
#include "temporary_folder.h"
#include "unix_socket.h"
#include "xvfb.h"

namespace fs = std::filesystem;

namespace scenarios {

namespace {

// A drive C: with two pictures unlike each other, a state folder of the
// run's own for the desktops that are handed Kelvane's decoding, and an
// environment that names no desktop.
void MakeDrive(const fs::path& folder) {
    fs::path bitmaps = folder / "drive" / "OS2" / "BITMAP";
    fs::create_directories(bitmaps);
    for (auto [name, corner] : {std::pair{"SKY.BMP", 0xFF0000u}, std::pair{"SEA.BMP", 0x00FFFFu}}) {
        std::vector<std::uint8_t> picture = bmpwriter::WriteBmp({2, 2, {corner, 0x00FF00, 0x0000FF, 0xFFFFFF}}, {});
        std::ofstream(bitmaps / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    }
    setenv("OS2_DRIVE_C", (folder / "drive").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    for (const char* name :
         {"OS2_DESKTOP_COMMAND", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
}

// `text` with the run's own folder, which differs from run to run, left out,
// and the hand-off's picture named without its number: after a change that
// failed, the next one writes the same name again, where a clean run
// alternates.
std::string WithoutFolder(std::string text, const fs::path& folder) {
    for (std::size_t at; (at = text.find(folder.string())) != std::string::npos;)
        text.erase(at, folder.string().size());
    for (const char* numbered : {"background-1.bmp", "background-2.bmp"})
        for (std::size_t at; (at = text.find(numbered)) != std::string::npos;)
            text.replace(at, std::strlen(numbered), "background-N.bmp");
    return text;
}

// One change as the rotator makes it, and what the desktop was told (the
// recording the helper left, which the change's step shows and clears).
void Change(const std::string& picture, const fs::path& recording) {
    HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
    std::string setup = "BACKGROUND=C:\\OS2\\BITMAP\\" + picture;
    bool taken = desktop != NULLHANDLE && WinSetObjectData(desktop, setup.c_str()) == TRUE;
    bool changed = AwaitChangeOutcome() == ChangeOutcome::Shown && taken;
    std::string recorded = ReadFile(recording);
    fs::remove(recording);
    hostsweep::Step("change to " + picture, changed, WithoutFolder(recorded, recording.parent_path()));
}

// The setter says something on both of its outputs, which must reach
// neither of ours.
constexpr const char* kChatter = "echo said; echo complained >&2\n";

void CommandBody(const std::string& folder) {
    fs::path root(folder);
    MakeDrive(root);
    WriteScript(root / "setter", "printf '%s\\n' \"$*\" >> '" + (root / "recording").string() + "'\n" + kChatter);
    setenv("OS2_DESKTOP_COMMAND", ("'" + (root / "setter").string() + "' --mode fill").c_str(), 1);
    Change("SKY.BMP", root / "recording");
    Change("SEA.BMP", root / "recording");
}

// xfconf-query as the only program on PATH: lists one backdrop, records
// what it is asked to set.
void XfceBody(const std::string& folder) {
    fs::path root(folder);
    MakeDrive(root);
    fs::create_directories(root / "bin");
    WriteScript(root / "bin" / "xfconf-query",
                "if [ \"$3\" = -l ]; then echo /backdrop/screen0/monitorA/workspace0/last-image; exit 0; fi\n"
                "printf '%s\\n' \"$*\" >> '" +
                    (root / "recording").string() + "'\n" + kChatter);
    setenv("PATH", (root / "bin").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    Change("SKY.BMP", root / "recording");
    Change("SEA.BMP", root / "recording");
}

bool ReadExactly(int fd, char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t got = read(fd, bytes + done, size - done);
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

// Answers every command on every connection with success, and records each
// command it was sent; ends with the run.
[[noreturn]] void Serve(int listener, const fs::path& recording) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string payload = "[ { \"success\": true } ]";
    const std::uint32_t size = payload.size(), type = 0;
    const std::string reply = "i3-ipc" + std::string(reinterpret_cast<const char*>(&size), sizeof size) +
                              std::string(reinterpret_cast<const char*>(&type), sizeof type) + payload;
    for (;;) {
        int connection = accept(listener, nullptr, nullptr);
        char header[14];
        std::uint32_t length = 0;
        if (connection >= 0 && ReadExactly(connection, header, sizeof header)) {
            std::memcpy(&length, header + 6, sizeof length);
            std::string command(length, '\0');
            // Recorded before the answer, so the run sees it once answered.
            if (ReadExactly(connection, command.data(), length)) {
                std::ofstream(recording, std::ios::app) << command << "\n";
                // A run that gave up on the answer may have hung up already.
                send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        if (connection >= 0)
            close(connection);
    }
}

pid_t StartServer(const fs::path& socketPath, const fs::path& recording) {
    int listener = ListenAt(socketPath);
    if (listener < 0)
        return -1;
    pid_t server = fork();
    if (server == 0)
        Serve(listener, recording);
    close(listener);
    return server;
}

// The links' names count up in each run; what the desktop was told is
// where they point.
void SwayBody(const std::string& folder) {
    fs::path root(folder);
    MakeDrive(root);
    pid_t server = StartServer(root / "sway.sock", root / "sent");
    setenv("SWAYSOCK", (root / "sway.sock").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    for (const char* picture : {"SKY.BMP", "SEA.BMP"}) {
        HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
        std::string setup = std::string("BACKGROUND=C:\\OS2\\BITMAP\\") + picture;
        bool taken = desktop != NULLHANDLE && WinSetObjectData(desktop, setup.c_str()) == TRUE;
        bool changed = AwaitChangeOutcome() == ChangeOutcome::Shown && taken;
        std::string shown;
        std::istringstream sent(ReadFile(root / "sent"));
        fs::remove(root / "sent");
        for (std::string command; std::getline(sent, command);) {
            std::size_t open = command.find('"'), close = command.rfind('"');
            std::error_code error;
            if (open != std::string::npos && close > open)
                shown += fs::read_symlink(command.substr(open + 1, close - open - 1), error).filename().string();
        }
        hostsweep::Step(std::string("change to ") + picture, changed, WithoutFolder(shown, root));
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
}

// What the hand-off's state folder holds beyond its two names, which must
// be nothing however a change went.
void StateFolderStep(const fs::path& root) {
    std::string over;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "state" / "kelvane", error))
        if (std::string name = entry.path().filename(); name != "background-1.bmp" && name != "background-2.bmp")
            over += name + " ";
    hostsweep::Step("the state folder", over.empty(), over);
}

// The desktop's helper program as the only one on PATH, then `session`
// named. The stand-in says what it was given and what the picture file (its
// argument `picture`) held then, so a picture shown broken or another
// change's shows in the recording; it ends with `then`.
void UseHelper(const fs::path& root, const char* program, const char* picture, const char* session,
               const std::string& then = "") {
    fs::create_directories(root / "bin");
    WriteScript(root / "bin" / program, std::string("{ printf '%s\\n' \"$*\"; /usr/bin/cksum < \"") + picture +
                                            "\"; } >> '" + (root / "recording").string() + "'\n" + kChatter + then);
    setenv("PATH", (root / "bin").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", session, 1);
}

void HelperBody(const std::string& folder) {
    fs::path root(folder);
    MakeDrive(root);
    UseHelper(root, "plasma-apply-wallpaperimage", "$1", "KDE");
    Change("SKY.BMP", root / "recording");
    Change("SEA.BMP", root / "recording");
    StateFolderStep(root);
}

// After a Kelvane that died mid-change: a partial file and both names in
// the state folder. The desktop refuses the first change, so its file is
// marked as never shown, and takes the second, which writes that name
// again. A step of the refused change is ok when it was refused.
void HelperAfterACrashBody(const std::string& folder) {
    fs::path root(folder);
    MakeDrive(root);
    fs::path ours = root / "state" / "kelvane";
    fs::create_directories(ours);
    fs::permissions(ours, fs::perms::owner_all);
    for (const char* name : {"background.partial", "background-1.bmp", "background-2.bmp"})
        std::ofstream(ours / name) << "left by a Kelvane that died";
    fs::path refuse = root / "refuse";
    UseHelper(root, "plasma-apply-wallpaperimage", "$1", "KDE", "[ ! -e '" + refuse.string() + "' ]\n");
    std::ofstream{refuse};
    HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
    bool taken = desktop != NULLHANDLE && WinSetObjectData(desktop, "BACKGROUND=C:\\OS2\\BITMAP\\SKY.BMP") == TRUE;
    bool refused = AwaitChangeOutcome() != ChangeOutcome::Shown || !taken;
    fs::remove(refuse);
    std::string recorded = ReadFile(root / "recording");
    fs::remove(root / "recording");
    hostsweep::Step("change to SKY.BMP, refused", refused, WithoutFolder(recorded, root));
    Change("SEA.BMP", root / "recording");
    StateFolderStep(root);
}

// The screen LXQt's picture is filled to, which every run finds through
// the display named here; it ends with the test process.
std::string lxqtDisplay;

void StartLxqtServer() {
    static std::unique_ptr<Xvfb> server;
    if (!server)
        server = std::make_unique<Xvfb>(std::vector<std::string>{"-screen", "0", "96x64x24"});
    if (server->started())
        lxqtDisplay = server->name();
}

// LXQt is handed a picture filled to the screen's size in the decoding
// child, through a stand-in pcmanfm-qt.
void LxqtBody(const std::string& folder) {
    fs::path root(folder);
    MakeDrive(root);
    setenv("DISPLAY", lxqtDisplay.c_str(), 1);
    UseHelper(root, "pcmanfm-qt", "$2", "LXQt");
    Change("SKY.BMP", root / "recording");
    Change("SEA.BMP", root / "recording");
    StateFolderStep(root);
}

// The settings stored in the keyfile, and what the picture they name holds.
std::string StoredSettings(const fs::path& root) {
    std::istringstream keyfile(ReadFile(root / "config" / "glib-2.0" / "settings" / "keyfile"));
    std::string stored;
    for (std::string line; std::getline(keyfile, line);) {
        stored += line + "\n";
        const std::string uri = "picture-uri='file://";
        if (line.rfind(uri, 0) == 0 && line.ends_with('\''))
            stored += std::to_string(
                          std::hash<std::string>{}(ReadFile(line.substr(uri.size(), line.size() - uri.size() - 1)))) +
                      "\n";
    }
    return stored;
}

// GNOME through GLib's keyfile backend. GLib keeps its backend for the
// life of a process, which is the run's own.
void GnomeKeyfileBody(const std::string& folder) {
    fs::path root(folder);
    MakeDrive(root);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    unsetenv("GSETTINGS_SCHEMA_DIR");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const char* picture : {"SKY.BMP", "SEA.BMP"}) {
        HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
        std::string setup = std::string("BACKGROUND=C:\\OS2\\BITMAP\\") + picture;
        bool taken = desktop != NULLHANDLE && WinSetObjectData(desktop, setup.c_str()) == TRUE;
        bool changed = AwaitChangeOutcome() == ChangeOutcome::Shown && taken;
        hostsweep::Step(std::string("change to ") + picture, changed, WithoutFolder(StoredSettings(root), root));
    }
    StateFolderStep(root);
}

}  // namespace

const hostsweep::Scenario kCommandDesktop = {"CommandDesktop", CommandBody};
const hostsweep::Scenario kXfceDesktop = {"XfceDesktop", XfceBody};
const hostsweep::Scenario kSwayDesktop = {"SwayDesktop", SwayBody};
const hostsweep::Scenario kHelperDesktop = {"HelperDesktop", HelperBody};
// A change the desktop refuses may fail before the desktop is asked.
const hostsweep::Scenario kHelperAfterACrash = {"HelperAfterACrash",
                                                HelperAfterACrashBody,
                                                {},
                                                {},
                                                [](const std::string&, const std::string&, const std::string& got) {
                                                    return got.rfind("change to SKY.BMP, refused: ok", 0) == 0;
                                                }};
const hostsweep::Scenario kLxqtDesktop = {"LxqtDesktop", LxqtBody, {}, {}, nullptr, StartLxqtServer};
const hostsweep::Scenario kGnomeKeyfileDesktop = {"GnomeKeyfileDesktop", GnomeKeyfileBody};

}  // namespace scenarios

#include "session_env.h"

#include "change_reports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "bmpwriter.h"
#include "change_outcome.h"
#include "os2api.h"
#include "stored_settings.h"

namespace {

// Ends one call in the stand-ins' record; no argument the desktops pass is
// this one character.
constexpr char kEndOfCall[] = "\x1e";

// What a test sets for itself; each is put back afterwards, so the
// environment of the test process names no desktop.
constexpr const char* kSessionVariables[] = {
    "OS2_DESKTOP_COMMAND", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",      "SWAYSOCK",      "DISPLAY",
    "WAYLAND_DISPLAY",     "GSETTINGS_BACKEND",   "GSETTINGS_SCHEMA_DIR", "XDG_DATA_DIRS", "DBUS_SESSION_BUS_ADDRESS",
};

// The NUL ends a part rather than separating two, so text after the last NUL is dropped: "a\0\0b"
// gives "a" and "". Empty input gives no parts.
Strings SplitAtNul(const std::string& text) {
    Strings parts;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

// Runs in a forked child, hence _exit: exit would run the handlers and flush the buffers inherited
// from the test process. Status 121 marks a failed preparation, apart from the 122 that Isolated
// uses for a short write.
int OpenOrExit(const fs::path& file) {
    int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (opened < 0)
        _exit(121);
    return opened;
}

void RedirectOrExit(const fs::path& file, int fd) {
    int opened = OpenOrExit(file);
    // dup2 does not copy the close-on-exec flag, so programs the body starts still inherit this
    // descriptor, while the original stays private to the child.
    if (dup2(opened, fd) < 0)
        _exit(121);
    close(opened);
}

// The digit's value, 0 to 15, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// RFC 3986's unreserved and sub-delimiter characters, and those a path
// segment allows besides.
bool IsPathCharacter(char c) {
    // '%' is absent because PathOfFileUri handles it before asking. '?', '#', spaces, control
    // characters and bytes above 0x7f are refused and must arrive percent-encoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

}  // namespace

void SessionTest::SetUp() {
    root = folder_.path();
    // Others may look in: sway runs as another user.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    bitmaps = root / "drive" / "OS2" / "BITMAP";
    programs = root / "bin";
    calls_ = root / "calls";
    fs::create_directories(bitmaps);
    fs::create_directories(programs);
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    // Has to precede the settings below: GSETTINGS_BACKEND is in the list too and would be cleared
    // again.
    for (const char* name : kSessionVariables)
        SetEnv(name, std::nullopt);
    SetEnv("OS2_DRIVE_C", (root / "drive").string());
    // Only the stand-ins are there to be found; the real desktops' programs
    // of this machine are not.
    SetEnv("PATH", programs.string());
    SetEnv("GSETTINGS_BACKEND", "keyfile");
    SetEnv("XDG_CONFIG_HOME", (root / "config").string());
    SetEnv("XDG_DATA_HOME", (root / "data").string());
    runtime = root / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    SetEnv("XDG_RUNTIME_DIR", runtime.string());
    // Unlike the folders above, this one is only named, not created.
    state = root / "state";
    SetEnv("XDG_STATE_HOME", state.string());
}

void SessionTest::TearDown() {
    // Newest first, because a variable set twice has two entries and only the older holds the
    // value from before the test. After SetUp and UseStateFolder, undoing XDG_STATE_HOME in
    // forward order would end on SetUp's value.
    for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void SessionTest::SetEnv(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv runs, since the pointer from getenv may not outlive a
    // change to the environment.
    savedEnv_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

fs::path SessionTest::HandedOff(int change) const {
    // Two file names take turns: change 1 gives 2 - 1 = background-1, change 2 gives 2 - 0 =
    // background-2, and change 3 is back at background-1.
    return state / "kelvane" / ("background-" + std::to_string(2 - change % 2) + ".bmp");
}

void SessionTest::UseStateFolder(const fs::path& folder) {
    // Both must move together: HandedOff looks in the member, while the child process goes by the
    // variable.
    state = folder;
    SetEnv("XDG_STATE_HOME", state.string());
}

std::string SessionTest::AddPicture(const std::string& name, const std::string& contents) {
    fs::path file = bitmaps / name;
    // The unnamed stream is closed at the end of this statement, so the contents are on disk
    // before anything else looks at the file.
    std::ofstream(file, std::ios::binary) << contents;
    // Set outright, whatever the umask, so that a change running as another user can read the
    // picture.
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return file.string();
}

void SessionTest::AddProgram(const std::string& name, const std::string& body) {
    WriteScript(programs / name, body);
}

void SessionTest::AddRecordingProgram(const std::string& name, const std::string& then) {
    AddProgram(name, "{ printf '%s\\0' \"${0##*/}\" \"$@\"; printf '" + std::string(kEndOfCall) + "\\0'; } >> '" +
                         calls_.string() + "'\n" + then + "\n");
}

std::vector<Strings> SessionTest::Calls() const {
    // Starts with one open call; each end mark opens the next. The list left open at the end is
    // dropped, so a record with no marks gives no calls and an unfinished call is not reported.
    std::vector<Strings> calls(1);
    for (std::string& part : SplitAtNul(ReadFile(calls_))) {
        if (part == kEndOfCall)
            calls.emplace_back();
        else
            calls.back().push_back(std::move(part));
    }
    calls.pop_back();
    return calls;
}

// The fork copies the environment as it is now, and the body's effects on memory stay in the
// child; only the two files and the exit status come back.
ChildResult SessionTest::Isolated(const std::function<std::string()>& body, std::optional<Identity> identity) const {
    fs::path textFile = root / "child-text";
    fs::path errorFile = root / "child-errors";
    // Without this, a child that failed before opening its files would seem to return the text of
    // the run before.
    fs::remove(textFile);
    fs::remove(errorFile);
    pid_t pid = fork();
    if (pid == 0) {
        // Both opened before the child may become a user who could not.
        RedirectOrExit(errorFile, STDERR_FILENO);
        int textFd = OpenOrExit(textFile);
        if (identity)
            BecomeOrExit(*identity);
        std::string text = body();
        // The child must end here, or it would carry on with the rest of the test as a second
        // copy. An empty text counts as fully written, since write returns 0 for it.
        _exit(write(textFd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 122);
    }
    ChildResult result;
    // A failed fork keeps the defaults: status -1 and no text.
    if (pid < 0)
        return result;
    result.status = WaitForExit(pid);
    result.text = ReadFile(textFile);
    PrintedText printed = SplitChangeReports(ReadFile(errorFile));
    result.errors = printed.rest;
    result.reports = printed.reports;
    return result;
}

ChildResult SessionTest::Change(const std::string& os2Name, std::optional<Identity> identity) const {
    return Isolated([&] { return ChangeInThisProcess(os2Name); }, identity);
}

// StoredValues ends each value with a NUL, so an empty value still takes its place and the i-th
// string belongs to keys[i].
Strings SessionTest::Settings(const char* schemaId, const Strings& keys) const {
    return SplitAtNul(Isolated([&] { return StoredValues(schemaId, keys); }).text);
}

std::string ChangeInThisProcess(const std::string& os2Name) {
    std::string setup = "BACKGROUND=C:\\OS2\\BITMAP\\" + os2Name;
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HOBJECT desktop = WinQueryObject("<WP_DESKTOP>");
    BOOL taken = WinSetObjectData(desktop, setup.c_str());
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    // A refused setup string is reported at once; an accepted one says only that the change was
    // taken, so its outcome is awaited before answering.
    if (!taken)
        return "FALSE";
    ChangeOutcome outcome = AwaitChangeOutcome();
    if (outcome == ChangeOutcome::NoDesktop)
        return "null";
    return outcome == ChangeOutcome::Shown ? "TRUE" : "FALSE";
}

std::optional<std::string> PathOfFileUri(const std::string& uri) {
    constexpr std::string_view kScheme = "file://";
    if (!uri.starts_with(kScheme) || uri.size() == kScheme.size() || uri[kScheme.size()] != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = kScheme.size(); i < uri.size(); ++i) {
        if (uri[i] == '%') {
            // Both digits must lie inside the text, so a trailing "%4" fails without reading past
            // the end. "%C3" becomes 12 * 16 + 3 = 195, a single byte.
            int high = i + 2 < uri.size() ? HexDigit(uri[i + 1]) : -1;
            int low = high >= 0 ? HexDigit(uri[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            path.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (IsPathCharacter(uri[i])) {
            path.push_back(uri[i]);
        } else {
            return std::nullopt;
        }
    }
    return path;
}

bmpwriter::Image QuartersImage() {
    bmpwriter::Image image{64, 36, {}};
    // Rows run from the top, and the index adds 2 for the lower half and 1 for the right half:
    // pixel (40, 20) takes kQuarters[3].
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(kQuarters[(y < image.height / 2 ? 0 : 2) + (x < image.width / 2 ? 0 : 1)]);
    return image;
}

std::string QuartersBmp() {
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(QuartersImage(), bmpwriter::Format{});
    return std::string(bytes.begin(), bytes.end());
}

const Strings& PictureNames() {
    // The last name is written as two literals because a hex escape swallows every hex digit after
    // it; joined, the "de" would become part of \xb6.
    static const Strings names = {
        "SKY.BMP",
        "Blue sky, 1994.bmp",
        "x.bmp; exec touch pwned",
        "x\".bmp",
        "it's.bmp",
        "line\nbreak.bmp",
        "$(touch pwned)`touch pwned`.bmp",
        "100% #1?.bmp",
        "-x.bmp",
        "\xc3\xbcnic\xc3\xb6"
        "de.bmp",
    };
    return names;
}

std::string NameLabel(const testing::TestParamInfo<std::string>& info) {
    // Numbered, because GoogleTest allows only letters, digits and underscores in a test name,
    // which these file names break.
    return "Name" + std::to_string(info.index);
}

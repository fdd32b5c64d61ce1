// The two names a handed-off picture takes turns under, on a real folder
// and with no picture decoded: each change writes a few bytes of its own,
// and the desktop is a function that reads what it is handed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "change_report.h"
#include "desktop/handoff/names.h"
#include "session_env.h"

namespace {

constexpr const char* kFirst = "background-1.bmp";
constexpr const char* kSecond = "background-2.bmp";
constexpr const char* kPartial = "background.partial";

// A change's end: whether it worked, the name it showed and what that file
// held then (empty when nothing was shown), and the reason noted.
struct Change {
    bool shown;
    std::string handed;
    std::string reason;
};

// Writes `bytes` as the new file, or fails to (a full disk) for none, and
// the desktop takes it or not; the desktop appends what it was handed, a
// line, to `record` when given.
Change ChangeIn(const TemporaryFolder& folder, const std::optional<std::string>& bytes, bool taken = true,
                int record = -1) {
    StateFolder state;
    state.fd.Reset(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    state.path = folder.path();
    auto write = [&bytes](int fd, const std::string&) {
        return bytes && ::write(fd, bytes->data(), bytes->size()) == ssize_t(bytes->size());
    };
    std::string handed;
    auto show = [&handed, taken, record](const std::string& path) {
        handed = fs::path(path).filename().string() + "=" + ReadFile(path);
        std::string line = handed + "\n";
        return taken && (record < 0 || ::write(record, line.data(), line.size()) == ssize_t(line.size()));
    };
    bool shown = ShowUnderOtherName(state, write, show);
    return {shown, handed, TakeNotedFailure()};
}

struct Entry {
    std::string held;
    time_t dated;
};

// Every entry of `folder`: a file's contents and its time, a link's target,
// a folder's kind.
std::map<std::string, Entry> Entries(const TemporaryFolder& folder) {
    std::map<std::string, Entry> entries;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string held = S_ISLNK(info.st_mode)   ? "-> " + fs::read_symlink(entry.path()).string()
                           : S_ISDIR(info.st_mode) ? "folder"
                                                   : ReadFile(entry.path());
        entries[entry.path().filename()] = {held, info.st_mtim.tv_sec};
    }
    return entries;
}

// The names and what each holds, joined by spaces.
std::string Listing(const TemporaryFolder& folder) {
    std::string listing;
    for (const auto& [name, entry] : Entries(folder))
        listing += (listing.empty() ? "" : " ") + name + "=" + entry.held;
    return listing;
}

void AddDated(const TemporaryFolder& folder, const char* name, const char* bytes, time_t dated) {
    folder.AddFile(name, bytes, 0600);
    const timespec times[2] = {{dated, 0}, {dated, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
}

// A file left by an earlier change: its name, bytes and time; dated to the
// epoch, a change the desktop refused.
struct Left {
    const char* name;
    const char* bytes;
    time_t dated;
};

struct Choice {
    const char* label;
    std::vector<Left> left;
    const char* written;  // the name the new picture takes
};

const Choice kChoices[] = {
    {"none", {}, kFirst},
    {"the first", {{kFirst, "old", 1000}}, kSecond},
    {"the second", {{kSecond, "old", 1000}}, kFirst},
    // A change that died before removing the other: the newer is shown.
    {"both, the first newer", {{kFirst, "newer", 2000}, {kSecond, "old", 1000}}, kSecond},
    {"both, the second newer", {{kFirst, "old", 1000}, {kSecond, "newer", 2000}}, kFirst},
    {"a refused first", {{kFirst, "refused", 0}}, kFirst},
    {"a refused second beside the first", {{kFirst, "old", 1000}, {kSecond, "refused", 0}}, kSecond},
    {"the second beside a refused first", {{kFirst, "refused", 0}, {kSecond, "old", 1000}}, kFirst},
    {"a partial file of a run that died", {{kPartial, "cut short", 1000}}, kFirst},
};

// The new picture takes the name the desktop does not show, and once shown
// is the only file left.
TEST(HandOffNames, TheNewPictureTakesTheNameNotShownAndAloneStays) {
    for (const Choice& choice : kChoices) {
        SCOPED_TRACE(choice.label);
        TemporaryFolder folder("kelvane-names");
        for (const Left& left : choice.left)
            ASSERT_NO_FATAL_FAILURE(AddDated(folder, left.name, left.bytes, left.dated));

        Change change = ChangeIn(folder, "new");

        EXPECT_TRUE(change.shown) << change.reason;
        EXPECT_EQ(change.handed, std::string(choice.written) + "=new");
        EXPECT_EQ(Listing(folder), std::string(choice.written) + "=new");
    }
}

// The desktop may still take a file it refused (a program that hung), so
// it stays beside the one shown, dated to the epoch, and the next change
// writes that name again. A file that cannot be written is not shown, and
// leaves nothing of itself.
TEST(HandOffNames, ARefusedFileStaysBesideTheShownOneAndIsWrittenAgain) {
    TemporaryFolder folder("kelvane-names");
    ASSERT_NO_FATAL_FAILURE(AddDated(folder, kFirst, "shown", 1000));

    EXPECT_FALSE(ChangeIn(folder, "refused", false).shown);
    EXPECT_EQ(Listing(folder), "background-1.bmp=shown background-2.bmp=refused");
    EXPECT_EQ(Entries(folder)[kSecond].dated, 0);

    Change unwritten = ChangeIn(folder, std::nullopt);
    EXPECT_FALSE(unwritten.shown);
    EXPECT_EQ(unwritten.handed, "");
    EXPECT_EQ(Listing(folder), "background-1.bmp=shown background-2.bmp=refused");

    EXPECT_EQ(ChangeIn(folder, "taken").handed, "background-2.bmp=taken");
    EXPECT_EQ(Listing(folder), "background-2.bmp=taken");
}

struct Stranger {
    const char* label;
    void (*arrange)(const TemporaryFolder& folder);
    const char* name;  // the one the reason names
};

const Stranger kStrangers[] = {
    {"a link under the second name",
     [](const TemporaryFolder& folder) {
         folder.AddFile("victim", "the user's own");
         fs::create_symlink(folder / "victim", folder / kSecond);
     },
     kSecond},
    {"a hard link under the first name",
     [](const TemporaryFolder& folder) {
         folder.AddFile("victim", "the user's own", 0600);
         fs::create_hard_link(folder / "victim", folder / kFirst);
     },
     kFirst},
    {"a folder under the partial name", [](const TemporaryFolder& folder) { folder.AddFolder(kPartial); }, kPartial},
};

// Anything under our names that is not a plain file of ours fails the
// change, saying which, and nothing in the folder changes.
TEST(HandOffNames, AFileNotOursFailsTheChangeAndIsLeftAlone) {
    for (const Stranger& stranger : kStrangers) {
        SCOPED_TRACE(stranger.label);
        TemporaryFolder folder("kelvane-names");
        stranger.arrange(folder);
        std::string before = Listing(folder);

        Change change = ChangeIn(folder, "new");

        EXPECT_FALSE(change.shown);
        EXPECT_EQ(change.handed, "");
        EXPECT_EQ(change.reason, folder / stranger.name + " is not a plain file of Kelvane's; it is left alone");
        EXPECT_EQ(Listing(folder), before);
    }
}

// Two processes changing side by side take turns: each change shows the
// file it wrote, whole, no two in a row show the same name (the desktop
// would ignore the second), and only the last one shown is left.
TEST(HandOffNames, TwoProcessesSideBySideTakeTurns) {
    constexpr int kChanges = 100;
    TemporaryFolder folder("kelvane-names");
    TemporaryFolder record("kelvane-names-record");
    std::string shows = record / "shows";
    pid_t runs[2];
    for (pid_t& run : runs) {
        run = fork();
        if (run == 0) {
            int recording = open(shows.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            int failed = 0;
            for (int i = 0; i < kChanges; ++i) {
                std::string bytes = std::to_string(getpid()) + "." + std::to_string(i);
                Change change = ChangeIn(folder, bytes, true, recording);
                failed += !change.shown || !change.handed.ends_with("=" + bytes);
            }
            _exit(failed);
        }
        ASSERT_GT(run, 0);
    }
    for (pid_t run : runs)
        EXPECT_EQ(WaitForExit(run), 0) << "changes failed";

    std::istringstream lines(ReadFile(shows));
    std::vector<std::string> names;
    std::string last;
    for (std::string line; std::getline(lines, line); last = line)
        names.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(names.size(), std::size_t(2 * kChanges));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(Listing(folder), last);
}

}  // namespace

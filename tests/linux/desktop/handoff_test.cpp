// The picture handed to a desktop that decodes for itself: the two names it
// alternates between, what is left in the state folder, and the state
// folders it must not use. KDE's program stands in for every such desktop:
// the hand-off before it is the same for all.
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "bmpwriter.h"
#include "session_env.h"

namespace {

constexpr const char* kSetter = "plasma-apply-wallpaperimage";

// A picture larger than the small file system of the full-folder case.
std::string LargeBmp() {
    bmpwriter::Image image{200, 150, std::vector<std::uint32_t>(200 * 150, 0x336699)};
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(image, bmpwriter::Format{});
    return std::string(bytes.begin(), bytes.end());
}

// The names in `folder`, sorted and joined by spaces.
std::string Listing(const fs::path& folder) {
    Strings names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names)
        listing += (listing.empty() ? "" : " ") + name;
    return listing;
}

class HandOffTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        SetEnv("XDG_CURRENT_DESKTOP", "KDE");
        // Fails while the file `refuse` exists.
        AddRecordingProgram(kSetter, "[ ! -e '" + (root / "refuse").string() + "' ]");
    }

    fs::path Ours() const { return state / "kelvane"; }

    std::vector<Strings> SetterCalls(std::initializer_list<int> changes) const {
        std::vector<Strings> calls;
        for (int change : changes)
            calls.push_back({kSetter, HandedOff(change).string()});
        return calls;
    }
};

TEST_F(HandOffTest, ChangesAlternateBetweenTwoNamesAndKeepOnlyThePictureShown) {
    AddPicture("ONE.BMP");
    AddPicture("TWO.BMP", LargeBmp());

    ChildResult run = Isolated([&] {
        std::string results;
        for (const char* name : {"ONE.BMP", "TWO.BMP", "ONE.BMP"}) {
            results += ChangeInThisProcess(name);
            results += " " + Listing(Ours()) + "; ";
        }
        return results;
    });

    EXPECT_EQ(run.text, "TRUE background-1.bmp; TRUE background-2.bmp; TRUE background-1.bmp; ");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(Calls(), SetterCalls({1, 2, 1}));
    EXPECT_EQ(fs::status(Ours()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(HandedOff()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A new run hands over the name the desktop does not show.
    EXPECT_EQ(Change("TWO.BMP").text, "TRUE");
    EXPECT_EQ(Listing(Ours()), "background-2.bmp");
    EXPECT_EQ(Calls().back(), (Strings{kSetter, HandedOff(2).string()}));
}

// The desktop may still take the picture of a change it failed (a program
// that hung), so that picture stays beside the one shown, and the next
// change writes the same name again.
TEST_F(HandOffTest, AFailedChangeLeavesThePictureShownAndTheNextWritesTheSameName) {
    AddPicture("SKY.BMP");
    fs::path refuse = root / "refuse";

    ChildResult run = Isolated([&] {
        std::string results = ChangeInThisProcess("SKY.BMP") + " ";
        std::ofstream{refuse};
        results += ChangeInThisProcess("SKY.BMP");
        results += " " + Listing(Ours()) + "; ";
        fs::remove(refuse);
        results += ChangeInThisProcess("SKY.BMP");
        return results + " " + Listing(Ours());
    });

    EXPECT_EQ(run.text, "TRUE FALSE background-1.bmp background-2.bmp; TRUE background-2.bmp");
    EXPECT_EQ(Calls(), SetterCalls({1, 2, 2}));
}

// Started twice by mistake (autostart and a terminal), two processes hand
// off side by side: every change of both is shown, each names a file that
// is there, no two in a row name the same file (the desktop would ignore
// the second), and only the two names are left.
TEST_F(HandOffTest, TwoProcessesSideBySideBothChangeAndLeaveOnlyTheTwoNames) {
    constexpr int kChanges = 25;
    AddPicture("SKY.BMP");
    AddRecordingProgram(kSetter, "[ -f \"$1\" ]");
    pid_t runs[2];
    for (pid_t& run : runs) {
        run = fork();
        if (run == 0) {
            int failed = 0;
            for (int i = 0; i < kChanges; ++i)
                failed += ChangeInThisProcess("SKY.BMP") != "TRUE";
            _exit(failed);
        }
        ASSERT_GT(run, 0);
    }
    for (pid_t run : runs)
        EXPECT_EQ(WaitForExit(run), 0) << "changes failed";

    std::vector<Strings> calls = Calls();
    EXPECT_EQ(calls.size(), std::size_t(2 * kChanges));
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_NE(calls[i], calls[i - 1]) << "call " << i;
    std::string left = Listing(Ours());
    EXPECT_TRUE(left == "background-1.bmp" || left == "background-2.bmp") << left;
}

TEST_F(HandOffTest, APartialFileOfADeadRunIsReplaced) {
    AddPicture("SKY.BMP");
    fs::create_directories(Ours());
    std::ofstream(Ours() / "background.partial") << "cut short";

    EXPECT_EQ(Change("SKY.BMP").text, "TRUE");
    EXPECT_EQ(Listing(Ours()), "background-1.bmp");
}

TEST_F(HandOffTest, APictureThatCannotBeDecodedReachesNoDesktopAndLeavesNothing) {
    AddPicture("BAD.BMP", "BM not a picture");

    ChildResult change = Change("BAD.BMP");

    EXPECT_EQ(change.text, "FALSE");
    EXPECT_EQ(change.errors, "");
    EXPECT_EQ(change.reports, "kelvane: background not changed on KDE Plasma: the picture \"" +
                                  (root / "drive/OS2/BITMAP/BAD.BMP").string() +
                                  "\" cannot be read: a BMP that Kelvane cannot read (damaged, or of a kind it "
                                  "does not read)\n");
    EXPECT_EQ(Calls(), std::vector<Strings>{});
    EXPECT_EQ(Listing(Ours()), "");
}

TEST_F(HandOffTest, TheStateFolderDefaultsToOneInHome) {
    AddPicture("SKY.BMP");
    SetEnv("HOME", (root / "home").string());
    for (const char* unusable : {"", "relative/state"}) {
        SetEnv("XDG_STATE_HOME", std::string(unusable));
        EXPECT_EQ(Change("SKY.BMP").text, "TRUE") << unusable;
    }
    EXPECT_EQ(Listing(root / "home/.local/state/kelvane"), "background-2.bmp");
    EXPECT_FALSE(fs::exists("relative"));
}

// Everything under `folder` as it stands: each entry's kind, owner, mode,
// links, and a file's time and contents or a link's target. A folder's time
// is left out: a file made and removed again in ours changes it.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error)) {
        struct stat info {};
        lstat(it->path().c_str(), &info);
        std::string facts = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
                            std::to_string(info.st_nlink) + " ";
        if (!S_ISDIR(info.st_mode))
            facts += std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " ";
        if (S_ISLNK(info.st_mode))
            facts += fs::read_symlink(it->path()).string();
        else if (S_ISREG(info.st_mode))
            facts += ReadFile(it->path());
        entries[it->path().string()] = facts;
    }
    return entries;
}

struct BadState {
    const char* label;
    bool needsStranger;  // root, when the change runs as another user
    // Arranges `ours` (the kelvane folder, not made yet) with `outside` a
    // folder of the runner's beside the state folder.
    void (*arrange)(const fs::path& ours, const fs::path& outside, const Identity& runner);
    const char* said;  // the end of the reason the failed change gives
};

void PrintTo(const BadState& state, std::ostream* out) {
    *out << state.label;
}

void Own(const fs::path& path, const Identity& runner) {
    ASSERT_EQ(lchown(path.c_str(), runner.uid, runner.gid), 0) << path;
}

void OurFolder(const fs::path& ours, const Identity& runner, fs::perms perms = fs::perms::owner_all) {
    fs::create_directory(ours);
    fs::permissions(ours, perms);
    Own(ours, runner);
}

void StrangersFile(const fs::path& file) {
    std::ofstream(file) << "a stranger's";
    fs::permissions(file, fs::perms::all);
}

const BadState kBadStates[] = {
    {"Unwritable", false,
     [](const fs::path& ours, const fs::path&, const Identity& runner) {
         OurFolder(ours, runner, fs::perms::owner_read | fs::perms::owner_exec);
     },
     "kelvane/background.partial cannot be made (Permission denied)"},
    {"Full", true,
     [](const fs::path& ours, const fs::path&, const Identity& runner) {
         OurFolder(ours, runner);
         std::string options = "size=16k,mode=0700,uid=" + std::to_string(runner.uid) +
                               ",gid=" + std::to_string(runner.gid);
         if (mount("tmpfs", ours.c_str(), "tmpfs", 0, options.c_str()) != 0)
             GTEST_SKIP() << "no tmpfs can be mounted here";
     },
     "kelvane/background.partial failed (is the disk full?)"},
    {"FolderIsALink", false,
     [](const fs::path& ours, const fs::path& outside, const Identity& runner) {
         std::ofstream(outside / "background-1.bmp") << "the user's own";
         Own(outside / "background-1.bmp", runner);
         fs::create_directory_symlink(outside, ours);
         Own(ours, runner);
     },
     "kelvane is not a folder (a link?)"},
    {"FolderOfAStranger", true,
     [](const fs::path& ours, const fs::path&, const Identity&) {
         fs::create_directory(ours);
         fs::permissions(ours, fs::perms::all);
     },
     "kelvane is not a folder of yours alone (another user's, or others may write to it)"},
    {"FolderOthersMayWrite", false,
     [](const fs::path& ours, const fs::path&, const Identity& runner) { OurFolder(ours, runner, fs::perms::all); },
     "kelvane is not a folder of yours alone (another user's, or others may write to it)"},
    {"StrangersFileUnderOurName", true,
     [](const fs::path& ours, const fs::path&, const Identity& runner) {
         OurFolder(ours, runner);
         StrangersFile(ours / "background-1.bmp");
     },
     "kelvane/background-1.bmp is not a plain file of Kelvane's; it is left alone"},
    {"StrangersPartialFile", true,
     [](const fs::path& ours, const fs::path&, const Identity& runner) {
         OurFolder(ours, runner);
         StrangersFile(ours / "background.partial");
     },
     "kelvane/background.partial is not a plain file of Kelvane's; it is left alone"},
    {"LinkUnderOurName", false,
     [](const fs::path& ours, const fs::path& outside, const Identity& runner) {
         OurFolder(ours, runner);
         std::ofstream(outside / "victim") << "the user's own";
         Own(outside / "victim", runner);
         fs::create_symlink(outside / "victim", ours / "background-2.bmp");
         Own(ours / "background-2.bmp", runner);
     },
     "kelvane/background-2.bmp is not a plain file of Kelvane's; it is left alone"},
    {"HardLinkUnderOurName", false,
     [](const fs::path& ours, const fs::path& outside, const Identity& runner) {
         OurFolder(ours, runner);
         std::ofstream(outside / "victim") << "the user's own";
         Own(outside / "victim", runner);
         fs::create_hard_link(outside / "victim", ours / "background-1.bmp");
     },
     "kelvane/background-1.bmp is not a plain file of Kelvane's; it is left alone"},
    {"FolderUnderPartialName", false,
     [](const fs::path& ours, const fs::path&, const Identity& runner) {
         OurFolder(ours, runner);
         OurFolder(ours / "background.partial", runner);
     },
     "kelvane/background.partial is not a plain file of Kelvane's; it is left alone"},
    {"FifoUnderOurName", false,
     [](const fs::path& ours, const fs::path&, const Identity& runner) {
         OurFolder(ours, runner);
         ASSERT_EQ(mkfifo((ours / "background-1.bmp").c_str(), 0600), 0);
         Own(ours / "background-1.bmp", runner);
     },
     "kelvane/background-1.bmp is not a plain file of Kelvane's; it is left alone"},
};

class BadStateTest : public HandOffTest, public testing::WithParamInterface<BadState> {
protected:
    void TearDown() override {
        umount2((state / "kelvane").c_str(), MNT_DETACH);
        HandOffTest::TearDown();
    }
};

// The change fails, saying why on standard error alone, no desktop is
// called, and nothing under the state folder or beside it changes.
TEST_P(BadStateTest, TheChangeFailsAndTouchesNothing) {
    std::optional<Identity> runner = Nobody();
    if (GetParam().needsStranger && !runner)
        GTEST_SKIP() << "needs root to play the stranger";
    Identity as = runner.value_or(Identity{geteuid(), getegid()});
    AddPicture("SKY.BMP", LargeBmp());
    // The stand-in and its record are open to the runner.
    fs::permissions(programs / kSetter, fs::perms::all);
    std::ofstream{root / "calls"};
    fs::permissions(root / "calls", fs::perms::all);
    fs::path outside = root / "outside";
    for (const fs::path& folder : {state, outside}) {
        fs::create_directory(folder);
        Own(folder, as);
    }
    ASSERT_NO_FATAL_FAILURE(GetParam().arrange(state / "kelvane", outside, as));
    if (IsSkipped())
        return;
    auto before = Snapshot(root / "state");
    auto outsideBefore = Snapshot(outside);

    ChildResult change = Change("SKY.BMP", runner);

    EXPECT_EQ(change.text, "FALSE");
    EXPECT_EQ(change.errors, "");
    EXPECT_TRUE(change.reports.starts_with("kelvane: background not changed on KDE Plasma: ") &&
                change.reports.ends_with(std::string(GetParam().said) + "\n"))
        << change.reports;
    EXPECT_EQ(Calls(), std::vector<Strings>{});
    EXPECT_EQ(Snapshot(root / "state"), before);
    EXPECT_EQ(Snapshot(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(States, BadStateTest, testing::ValuesIn(kBadStates),
                         [](const testing::TestParamInfo<BadState>& info) { return info.param.label; });

}  // namespace

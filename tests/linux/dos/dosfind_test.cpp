/*
 * Runs DosFindFirst, DosFindNext and DosFindClose against real files, checking which names come
 * back, in what order, and what a failed call leaves alone. Each test fills a temporary folder
 * that OS2_DRIVE_K turns into drive K:, so a search of `K:\PICS\*.bmp` reads the host folder PICS
 * inside it. ListAll walks a search to its end for tests that compare whole listings; the others
 * make the calls by hand to look at handles, counts and buffers between steps. A search starts
 * with the handle at HDIR_CREATE and the count at 1, except where a test wants the call refused.
 */
#include "os2api.h"
#include "scoped_env.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Listing {
    APIRET first;  // what DosFindFirst returned
    // Stays empty when the first call failed, so a test can compare both fields in either case.
    std::vector<std::string> names;
};

// Every match of one search, asked for one by one as the catalogue does.
Listing ListAll(const std::string& spec, ULONG attributes) {
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    Listing listing{DosFindFirst(spec.c_str(), &handle, attributes, &found, sizeof found, &count, FIL_STANDARD), {}};
    // A search that fails to start must hand out no handle and report zero entries; there is
    // nothing to close.
    if (listing.first != NO_ERROR) {
        EXPECT_EQ(handle, HDIR_CREATE) << spec;
        EXPECT_EQ(count, 0u) << spec;
        return listing;
    }
    APIRET next = NO_ERROR;
    while (next == NO_ERROR) {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(found.cchName, std::strlen(found.achName));
        listing.names.push_back(found.achName);
        // The count goes both ways: entries wanted going in, entries delivered coming out. It is
        // set again before each call so that the check at the top of the loop tests what this call
        // wrote.
        count = 1;
        next = DosFindNext(handle, &found, sizeof found, &count);
    }
    // The loop stops at whatever error comes first, so this tells a listing that reached its end
    // from one cut short.
    EXPECT_EQ(next, ERROR_NO_MORE_FILES) << spec;
    EXPECT_EQ(DosFindClose(handle), NO_ERROR);
    return listing;
}

// Binding creates the socket's entry in the folder, and closing the descriptor does not remove it,
// so the entry is there for the search to meet. The path must be shorter than sun_path to leave
// room for the terminating zero.
void MakeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

class DosFindTest : public testing::Test {
protected:
    // Declared before driveK, which reads its path while being built. Destruction runs the other
    // way round, so the variable is put back before the folder goes.
    TemporaryFolder drive;
    ScopedEnv driveK{"OS2_DRIVE_K", drive.path()};
};

// One folder holding every kind of entry that could pass for a picture.
class MixedFolderTest : public DosFindTest {
protected:
    void SetUp() override {
        // `x.bmp` and `X.bmp` are two files only on a host file system that tells case apart. The
        // name with a backslash is a legal Linux name, but OS/2 reads that character as a
        // separator; no listing below expects it.
        for (const char* name : {"b.bmp", "A.BMP", "c.Bmp", "x.bmp", "X.bmp", "a.bmpx", "notes.txt", "target.dat",
                                 ".hidden.bmp", "back\\slash.bmp"})
            drive.AddFile(std::string("PICS/") + name);
        drive.AddFolder("PICS/folder.bmp");
        drive.AddFolder("PICS/.cache.bmp");
        ASSERT_EQ(mkfifo((drive / "PICS/pipe.bmp").c_str(), 0600), 0);
        MakeSocket(drive / "PICS/socket.bmp");
        // Link targets are relative to PICS, where the links stand, not to the working directory.
        // `missing.dat` is never made, so that link leads nowhere.
        std::filesystem::create_symlink("target.dat", drive / "PICS/link.bmp");
        std::filesystem::create_symlink("missing.dat", drive / "PICS/dangling.bmp");
        std::filesystem::create_directory_symlink("folder.bmp", drive / "PICS/folderlink.bmp");
    }
};

struct AttributeCase {
    ULONG attributes;
    std::vector<std::string> expected;
};

TEST_F(MixedFolderTest, AdmitsEntriesWhoseAttributesWereAskedForInNameOrder) {
    // Names that differ only in case still need a fixed order: `X.bmp` comes before `x.bmp`. The
    // pipe, the socket and the dangling link appear in no case, whatever attributes are asked for.
    const std::vector<std::string> normal = {"A.BMP", "b.bmp", "c.Bmp", "link.bmp", "X.bmp", "x.bmp"};
    // Hidden and directory bits add entries to the normal ones, while read-only, system and
    // archived change nothing here. `.cache.bmp` is both hidden and a folder, so it shows up only
    // when both bits are given.
    const AttributeCase cases[] = {
        {FILE_NORMAL, normal},
        {FILE_READONLY | FILE_SYSTEM | FILE_ARCHIVED, normal},
        {FILE_HIDDEN, {".hidden.bmp", "A.BMP", "b.bmp", "c.Bmp", "link.bmp", "X.bmp", "x.bmp"}},
        {FILE_DIRECTORY, {"A.BMP", "b.bmp", "c.Bmp", "folder.bmp", "folderlink.bmp", "link.bmp", "X.bmp", "x.bmp"}},
        {FILE_HIDDEN | FILE_DIRECTORY,
         {".cache.bmp", ".hidden.bmp", "A.BMP", "b.bmp", "c.Bmp", "folder.bmp", "folderlink.bmp", "link.bmp", "X.bmp",
          "x.bmp"}},
    };
    for (const AttributeCase& c : cases) {
        Listing listing = ListAll("K:\\PICS\\*.bmp", c.attributes);
        EXPECT_EQ(listing.first, NO_ERROR) << c.attributes;
        EXPECT_EQ(listing.names, c.expected) << c.attributes;
    }
}

// HPFS collates by upper case: `_` comes after the letters, not before.
TEST_F(DosFindTest, SortsAsHpfsDoes) {
    // In upper case `_` is 0x5F and `B` is 0x42, so A_B follows ABB. Compared in lower case, `b`
    // is 0x62 and `a_b.bmp` would wrongly come first.
    for (const char* name : {"a_b.bmp", "abb.bmp", "AAB.bmp"})
        drive.AddFile(std::string("SORT/") + name);
    EXPECT_EQ(ListAll("K:\\SORT\\*.bmp", FILE_NORMAL).names,
              (std::vector<std::string>{"AAB.bmp", "abb.bmp", "a_b.bmp"}));
}

TEST_F(MixedFolderTest, ReportsKindInTheAttributes) {
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("K:\\PICS\\.cache.bmp", &handle, FILE_HIDDEN | FILE_DIRECTORY, &found, sizeof found, &count,
                           FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(found.attrFile, ULONG(FILE_HIDDEN | FILE_DIRECTORY));
    DosFindClose(handle);
    // The first search left its own handle here, and DosFindFirst takes no value but HDIR_CREATE
    // in this test's use of it.
    handle = HDIR_CREATE;
    ASSERT_EQ(DosFindFirst("K:\\PICS\\link.bmp", &handle, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(found.attrFile, ULONG(FILE_NORMAL));
    DosFindClose(handle);
}

struct PatternCase {
    const char* spec;
    std::vector<std::string> expected;
};

TEST_F(DosFindTest, MatchesStarAndQuestionMarkWithoutCase) {
    // The folder is made as `Pics` and searched as `PICS`, so folder names are matched without
    // case too.
    for (const char* name : {"A.BMP", "ab.bmp", "b.bmp", "readme"})
        drive.AddFile(std::string("Pics/") + name);
    // `?` stands for exactly one character: `?.BMP` passes over `ab.bmp`, and `ab.bmp?` finds
    // nothing because no character is left for it. `**b*` takes `A.BMP` through the B of its
    // extension. In the last case the first `..` reaches the drive's root and the second stays
    // there, so `Pics` is still found.
    const PatternCase cases[] = {
        {"K:\\PICS\\*.bmp", {"A.BMP", "ab.bmp", "b.bmp"}},
        {"K:\\PICS\\?.BMP", {"A.BMP", "b.bmp"}},
        {"K:\\PICS\\A*", {"A.BMP", "ab.bmp"}},
        {"K:\\PICS\\*", {"A.BMP", "ab.bmp", "b.bmp", "readme"}},
        {"K:\\PICS\\**b*", {"A.BMP", "ab.bmp", "b.bmp"}},
        {"K:\\PICS\\*E", {"readme"}},
        {"K:\\PICS\\ab.bm?", {"ab.bmp"}},
        {"K:\\PICS\\a.bmp", {"A.BMP"}},
        {"K:\\PICS\\ab.bmp?", {}},
        {"K:\\PICS\\", {}},
        {"k:/pics/*.BMP", {"A.BMP", "ab.bmp", "b.bmp"}},
        {"K:\\PICS\\..\\..\\Pics\\*.bmp", {"A.BMP", "ab.bmp", "b.bmp"}},
    };
    for (const PatternCase& c : cases) {
        Listing listing = ListAll(c.spec, FILE_NORMAL);
        EXPECT_EQ(listing.first, c.expected.empty() ? ERROR_NO_MORE_FILES : NO_ERROR) << c.spec;
        EXPECT_EQ(listing.names, c.expected) << c.spec;
    }
}

struct FailureCase {
    const char* spec;
    APIRET expected;
};

TEST_F(DosFindTest, FailsWithoutTouchingHandleOrBuffer) {
    drive.AddFile("PICS/notes.txt");
    drive.AddFile("FILE.BMP");
    ScopedEnv driveM("OS2_DRIVE_M", drive / "no-such-folder");
    // An existing folder without a match gives ERROR_NO_MORE_FILES. A missing folder, a file used
    // as a folder, a drive whose folder does not exist and a spec without a drive give
    // ERROR_PATH_NOT_FOUND.
    const FailureCase cases[] = {
        {"K:\\PICS\\*.bmp", ERROR_NO_MORE_FILES},
        {"K:\\MISSING\\*.bmp", ERROR_PATH_NOT_FOUND},
        {"K:\\FILE.BMP\\*.bmp", ERROR_PATH_NOT_FOUND},
        {"M:\\*.bmp", ERROR_PATH_NOT_FOUND},
        {"*.bmp", ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const FailureCase& c : cases) {
        HDIR handle = HDIR_CREATE;
        FILEFINDBUF3 found;
        // A known fill makes a write to the record visible; the name's first byte is checked
        // below.
        std::memset(&found, 0x5A, sizeof found);
        ULONG count = 1;
        EXPECT_EQ(DosFindFirst(c.spec, &handle, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD), c.expected)
            << c.spec;
        EXPECT_EQ(handle, HDIR_CREATE) << c.spec;
        EXPECT_EQ(count, 0u) << c.spec;
        EXPECT_EQ(found.achName[0], 0x5A) << c.spec;
    }
}

TEST_F(DosFindTest, RejectsBadArguments) {
    // Gives `K:\*` something to match, so a refusal cannot be mistaken for an empty folder.
    drive.AddFile("A.BMP");
    FILEFINDBUF3 found;
    ULONG count = 1;
    HDIR handle = 7;
    EXPECT_EQ(DosFindFirst("K:\\*", &handle, 0, &found, sizeof found, &count, FIL_STANDARD), ERROR_INVALID_HANDLE);
    handle = HDIR_CREATE;
    EXPECT_EQ(DosFindFirst("K:\\*", &handle, 0, &found, sizeof found, &count, 2), ERROR_INVALID_LEVEL);
    count = 0;
    EXPECT_EQ(DosFindFirst("K:\\*", &handle, 0, &found, sizeof found, &count, FIL_STANDARD), ERROR_INVALID_PARAMETER);
    count = 1;
    EXPECT_EQ(DosFindFirst(nullptr, &handle, 0, &found, sizeof found, &count, FIL_STANDARD), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosFindFirst("K:\\*", &handle, 0, nullptr, sizeof found, &count, FIL_STANDARD), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(handle, HDIR_CREATE);
    // No search has succeeded in this test, so none of these values names an open one.
    for (HDIR never : {HDIR(0), HDIR(1), HDIR(12345), HDIR_CREATE}) {
        EXPECT_EQ(DosFindNext(never, &found, sizeof found, &count), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosFindClose(never), ERROR_INVALID_HANDLE);
    }
}

TEST_F(DosFindTest, SearchesKeepTheirOwnPlaceUntilClosed) {
    for (const char* name : {"1.bmp", "2.bmp", "3.bmp"})
        drive.AddFile(name);
    FILEFINDBUF3 found;
    ULONG count = 1;
    HDIR first = HDIR_CREATE, second = HDIR_CREATE;
    ASSERT_EQ(DosFindFirst("K:\\*.bmp", &first, 0, &found, sizeof found, &count, FIL_STANDARD), NO_ERROR);
    ASSERT_EQ(DosFindNext(first, &found, sizeof found, &count), NO_ERROR);
    EXPECT_STREQ(found.achName, "2.bmp");
    // The second search starts at `1.bmp` although the first already stands at `2.bmp`, and the
    // first then goes on to `3.bmp`.
    ASSERT_EQ(DosFindFirst("K:\\*.bmp", &second, 0, &found, sizeof found, &count, FIL_STANDARD), NO_ERROR);
    EXPECT_NE(first, second);
    EXPECT_STREQ(found.achName, "1.bmp");
    ASSERT_EQ(DosFindNext(first, &found, sizeof found, &count), NO_ERROR);
    EXPECT_STREQ(found.achName, "3.bmp");
    EXPECT_EQ(DosFindNext(first, &found, sizeof found, &count), ERROR_NO_MORE_FILES);
    EXPECT_EQ(count, 0u);
    // Running out leaves the last record in the buffer; only the count drops to zero.
    EXPECT_STREQ(found.achName, "3.bmp");
    count = 1;
    // A finished search keeps its handle and repeats the same answer; the handle becomes invalid
    // only once closed.
    EXPECT_EQ(DosFindNext(first, &found, sizeof found, &count), ERROR_NO_MORE_FILES);

    EXPECT_EQ(DosFindClose(first), NO_ERROR);
    count = 1;
    EXPECT_EQ(DosFindNext(first, &found, sizeof found, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFindClose(first), ERROR_INVALID_HANDLE);
    ASSERT_EQ(DosFindNext(second, &found, sizeof found, &count), NO_ERROR);
    EXPECT_STREQ(found.achName, "2.bmp");
    EXPECT_EQ(DosFindClose(second), NO_ERROR);
}

TEST_F(DosFindTest, BufferTooSmallForTheNameGivesNothingAway) {
    drive.AddFile("first.bmp");
    drive.AddFile("second.bmp");
    // The smallest size that holds the first record: the fields before the name, nine characters
    // and the terminating zero.
    const std::size_t fitsFirst = offsetof(FILEFINDBUF3, achName) + std::strlen("first.bmp") + 1;
    unsigned char buffer[sizeof(FILEFINDBUF3) + 1];
    std::memset(buffer, 0x5A, sizeof buffer);
    HDIR handle = HDIR_CREATE;
    ULONG count = 1;
    EXPECT_EQ(DosFindFirst("K:\\*.bmp", &handle, 0, buffer, ULONG(fitsFirst - 1), &count, FIL_STANDARD),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(handle, HDIR_CREATE);
    EXPECT_EQ(buffer[0], 0x5A);

    count = 1;
    ASSERT_EQ(DosFindFirst("K:\\*.bmp", &handle, 0, buffer, ULONG(fitsFirst), &count, FIL_STANDARD), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<FILEFINDBUF3*>(buffer)->achName, "first.bmp");
    // The first byte past the size given must keep its fill, which shows that nothing was written
    // beyond it.
    EXPECT_EQ(buffer[fitsFirst], 0x5A);

    // `second.bmp` is one character longer than `first.bmp`, so the same size is now one byte
    // short. The entry is not used up: the next call, with a full-sized buffer, returns it.
    EXPECT_EQ(DosFindNext(handle, buffer, ULONG(fitsFirst), &count), ERROR_BUFFER_OVERFLOW);
    count = 1;
    ASSERT_EQ(DosFindNext(handle, buffer, sizeof(FILEFINDBUF3), &count), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<FILEFINDBUF3*>(buffer)->achName, "second.bmp");
    DosFindClose(handle);
}

// Builds the moment in the host's own time zone, so the expected dates hold wherever the test
// runs. A tm counts years from 1900 and months from 0, and tm_isdst of -1 lets mktime work out
// summer time.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return mktime(&local);
}

void SetModified(const std::string& path, time_t when) {
    // The access time comes first, the modification time second.
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct RecordCase {
    const char* name;
    off_t size;
    time_t modified;
    USHORT date;
    USHORT time;
    ULONG cbFile;
};

TEST_F(DosFindTest, FillsSizeAndLocalWriteTime) {
    // A date packs years since 1980, month and day; a time packs hour, minute and half the
    // seconds. So 2001 gives 21, 7 seconds give 3 and 59 give 29. Five GiB does not fit 32 bits
    // and is reported as the largest value, and a 1975 file gets the earliest date, 1 January 1980
    // at midnight.
    const RecordCase cases[] = {
        {"sky.bmp", 1234, LocalTime(2001, 2, 3, 4, 5, 7), (21 << 9) | (2 << 5) | 3, (4 << 11) | (5 << 5) | 3, 1234},
        {"huge.bmp", off_t(5) << 30, LocalTime(2024, 12, 31, 23, 59, 59), (44 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29, 0xFFFFFFFFu},
        {"old.bmp", 0, LocalTime(1975, 6, 1, 12, 0, 0), (1 << 5) | 1, 0, 0},
    };
    for (const RecordCase& c : cases) {
        drive.AddFile(c.name);
        // Growing a file this way writes no data, so the five GiB one need not fill the disk. It
        // must come before SetModified, since changing the size also updates the modification
        // time.
        ASSERT_EQ(truncate((drive / c.name).c_str(), c.size), 0);
        SetModified(drive / c.name, c.modified);
        HDIR handle = HDIR_CREATE;
        FILEFINDBUF3 found;
        ULONG count = 1;
        ASSERT_EQ(DosFindFirst(("K:\\" + std::string(c.name)).c_str(), &handle, 0, &found, sizeof found, &count,
                               FIL_STANDARD),
                  NO_ERROR);
        EXPECT_EQ(found.cbFile, c.cbFile) << c.name;
        EXPECT_EQ(found.fdateLastWrite.packed, c.date) << c.name;
        EXPECT_EQ(found.ftimeLastWrite.packed, c.time) << c.name;
        EXPECT_EQ(found.attrFile, ULONG(FILE_NORMAL)) << c.name;
        EXPECT_EQ(found.oNextEntryOffset, 0u) << c.name;
        EXPECT_EQ(found.cchName, std::strlen(c.name)) << c.name;
        EXPECT_STREQ(found.achName, c.name);
        DosFindClose(handle);
    }
}

TEST_F(DosFindTest, LongestHostNameFitsTheRecord) {
    // Linux file systems commonly allow 255 bytes in a name, and the record must hold them all
    // plus the terminating zero.
    const std::string longest(255, 'n');
    drive.AddFile(longest);
    Listing listing = ListAll("K:\\*", FILE_NORMAL);
    ASSERT_EQ(listing.names.size(), 1u);
    EXPECT_EQ(listing.names[0], longest);
}

}  // namespace

/*
 * Checks the Dos calls against what Linux itself reports: real descriptors, the system clock,
 * environment variables and the exit status of a forked child. Output variables are loaded with
 * unlikely values before many calls, so that a result written, or one wrongly touched on failure,
 * shows up. Each test makes the descriptors it needs, and the order of closing them is often part
 * of what is tested.
 */
#include "os2api.h"
#include "scoped_env.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace {

struct BootDriveCase {
    // None leaves the variable unset, which is not the same as empty: unset gives drive 3, while
    // an empty text makes the call fail.
    std::optional<std::string> setting;
    // Drives count from A as 1 to Z as 26, in either letter case.
    std::optional<ULONG> drive;  // nullopt: the call fails
};

TEST(DosQuerySysInfo, BootDriveFollowsTheSetting) {
    const BootDriveCase cases[] = {
        {std::nullopt, 3},
        {"C", 3},
        {"d", 4},
        {"A", 1},
        {"z", 26},
        {"Z", 26},
        {"CD", std::nullopt},
        {"", std::nullopt},
        {"1", std::nullopt},
        {":", std::nullopt},
        {"C:", std::nullopt},
        {"\xc3\x84", std::nullopt},
    };
    for (const BootDriveCase& c : cases) {
        ScopedEnv boot("OS2_BOOT_DRIVE", c.setting);
        // No drive number can equal this value, so finding it afterwards proves that a failing
        // call left the buffer alone.
        ULONG buffer = 0xA5A5A5A5;
        APIRET result = DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &buffer, sizeof buffer);
        const std::string what = c.setting.value_or("(unset)");
        EXPECT_EQ(result == NO_ERROR, c.drive.has_value()) << what;
        EXPECT_EQ(buffer, c.drive.value_or(0xA5A5A5A5)) << what;
    }
}

TEST(DosQuerySysInfo, OtherRequestsFailLeavingTheBuffer) {
    ScopedEnv boot("OS2_BOOT_DRIVE", std::nullopt);
    ULONG buffer = 0xA5A5A5A5;
    // Each request here has one thing wrong: 3 bytes are too few for a ULONG, then come another
    // index, a range reaching past the supported index, and no buffer.
    EXPECT_NE(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &buffer, 3), NO_ERROR);
    EXPECT_NE(DosQuerySysInfo(1, 1, &buffer, sizeof buffer), NO_ERROR);
    EXPECT_NE(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE + 1, &buffer, sizeof buffer), NO_ERROR);
    EXPECT_NE(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, nullptr, sizeof buffer), NO_ERROR);
    EXPECT_EQ(buffer, 0xA5A5A5A5);
}

// The local fields counted as if they were UTC; timegm also fills in their weekday.
time_t FieldSeconds(const DATETIME& now, std::tm* fields) {
    *fields = std::tm{};
    // struct tm counts years from 1900 and months from 0, so March 1994 becomes 94 and 2.
    fields->tm_year = now.year - 1900;
    fields->tm_mon = now.month - 1;
    fields->tm_mday = now.day;
    fields->tm_hour = now.hours;
    fields->tm_min = now.minutes;
    fields->tm_sec = now.seconds;
    return timegm(fields);
}

struct ZoneCase {
    const char* tz;
    // Minutes to add to local time to reach UTC, hence positive west of Greenwich: "EST5" is 5 *
    // 60 = 300, and "NPT-5:45" is -(5 * 60 + 45) = -345.
    std::optional<SHORT> timezone;  // nullopt: depends on the date
};

TEST(DosGetDateTime, LocalFieldsAndZoneGiveTheKernelClock) {
    const ZoneCase cases[] = {
        {"UTC0", 0},
        {"EST5", 300},
        {"CET-1", -60},
        {"NPT-5:45", -345},
        {"CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt},
        {"EST5EDT,M3.2.0,M11.1.0", std::nullopt},
    };
    for (const ZoneCase& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        // Makes the C library read the new TZ now; not every conversion function does so by
        // itself.
        tzset();
        DATETIME now{};
        time_t before = time(nullptr);
        ASSERT_EQ(DosGetDateTime(&now), NO_ERROR) << c.tz;
        time_t after = time(nullptr);
        std::tm fields;
        // At 12:00 UTC under EST5 the fields say 07:00, and 300 * 60 seconds bring them back to
        // 12:00. A wrong zone or a wrong hour would land outside the two readings of the clock.
        time_t seconds = FieldSeconds(now, &fields) + now.timezone * 60;
        // time() may run a tick behind the precise clock.
        EXPECT_GE(seconds, before) << c.tz;
        EXPECT_LE(seconds, after + 1) << c.tz;
        EXPECT_LT(now.hundredths, 100) << c.tz;
        EXPECT_EQ(now.weekday, fields.tm_wday) << c.tz;
        // The daylight saving rows have no fixed offset, so they are held to the clock comparison
        // alone.
        if (c.timezone) {
            EXPECT_EQ(now.timezone, *c.timezone) << c.tz;
        }
    }
    // The last ScopedEnv has ended by now, so this moves the C library off the test's final zone
    // and onto whatever TZ says.
    tzset();
}

TEST(DosGetDateTime, NullRecordFails) {
    EXPECT_NE(DosGetDateTime(nullptr), NO_ERROR);
}

struct HandleTypeCase {
    const char* what;
    int fd;
    ULONG type;
};

TEST(DosQueryHType, TellsDevicePipeAndFileApart) {
    TemporaryFolder scratch;
    scratch.AddFile("plain");
    int file = open((scratch / "plain").c_str(), O_RDONLY);
    int device = open("/dev/null", O_WRONLY);
    int pipeEnds[2], socketEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketEnds), 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(device, 0);
    // A socket is expected to count as a pipe, for want of a type of its own in this table.
    const HandleTypeCase cases[] = {
        {"file", file, HANDTYPE_FILE},
        {"/dev/null", device, HANDTYPE_DEVICE},
        {"pipe", pipeEnds[1], HANDTYPE_PIPE},
        {"socket", socketEnds[0], HANDTYPE_PIPE},
    };
    for (const HandleTypeCase& c : cases) {
        ULONG type = 0xFF, attributes = 0xFF;
        EXPECT_EQ(DosQueryHType(HFILE(c.fd), &type, &attributes), NO_ERROR) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
    }
    for (int fd : {file, device, pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1]})
        close(fd);
    // The descriptors are closed at this point, so the number in `file` no longer names anything.
    // Both failing calls must leave `type` as it is set here.
    ULONG type = 0xFF, attributes = 0xFF;
    EXPECT_EQ(DosQueryHType(HFILE(file), &type, &attributes), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryHType(0xFFFFFFF0u, &type, &attributes), ERROR_INVALID_HANDLE);
    EXPECT_EQ(type, 0xFFu);
}

// The letters run a, h, o, v, c and so on. As 7 and 26 share no factor, all 26 letters appear
// before the pattern repeats, so pieces that arrive out of place are likely to show.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + i * 7 % 26);
    return bytes;
}

// A non-blocking pipe of one page takes a big buffer a piece at a time and
// refuses more until the reader makes room.
TEST(DosWrite, WritesTheWholeBufferThroughPartialWrites) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    int readEnd = ends[0];
    // pipe2 made both ends non-blocking. The reader has to block, or an empty pipe would end its
    // loop as if all the data had come.
    fcntl(readEnd, F_SETFL, 0);
    const std::string sent = Pattern(1 << 20);
    std::string received;
    // Reading needs a thread of its own: the pipe holds far less than the 1 MiB sent, so DosWrite
    // cannot finish until someone drains it.
    std::thread reader([&] {
        char chunk[1000];
        ssize_t got;
        while ((got = read(readEnd, chunk, sizeof chunk)) > 0)
            received.append(chunk, std::size_t(got));
    });
    ULONG written = 0;
    EXPECT_EQ(DosWrite(HFILE(ends[1]), sent.data(), ULONG(sent.size()), &written), NO_ERROR);
    EXPECT_EQ(written, sent.size());
    // Has to come before the join, because the reader stops only at end of file, which needs the
    // write end closed.
    close(ends[1]);
    reader.join();
    close(readEnd);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not a megabyte of text.
    EXPECT_TRUE(received == sent) << received.size() << " bytes arrived";
}

TEST(DosWrite, WritesBytesUnchangedToTheDescriptor) {
    TemporaryFolder scratch;
    int fd = open((scratch / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The length is given because the text contains a NUL; without it the string would stop after
    // 11 bytes.
    const std::string text("line\nnext\r\n\0end", 15);
    ULONG written = 99;
    EXPECT_EQ(DosWrite(HFILE(fd), text.data(), ULONG(text.size()), &written), NO_ERROR);
    EXPECT_EQ(written, text.size());
    // A null buffer is accepted when there is nothing to write, and the count must still be set,
    // here from 15 to 0.
    EXPECT_EQ(DosWrite(HFILE(fd), nullptr, 0, &written), NO_ERROR);
    EXPECT_EQ(written, 0u);
    close(fd);
    std::ifstream in(scratch / "out", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST(DosWrite, FailuresReportWhatWasWritten) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ULONG written = 99;
    // The read end of a pipe is a valid descriptor but cannot be written to; the count has to drop
    // from 99 to 0 all the same.
    EXPECT_EQ(DosWrite(HFILE(ends[0]), "x", 1, &written), ERROR_INVALID_HANDLE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(DosWrite(0xFFFFFFF0u, "x", 1, &written), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(HFILE(ends[1]), nullptr, 1, &written), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosWrite(HFILE(ends[1]), "x", 1, nullptr), ERROR_INVALID_PARAMETER);

    close(ends[0]);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // Writing to a pipe without a reader raises SIGPIPE, which would end the whole test process;
    // ignored, it turns into an error that DosWrite can return. The former handling is put back
    // below.
    sigaction(SIGPIPE, &ignore, &previous);
    written = 99;
    EXPECT_NE(DosWrite(HFILE(ends[1]), "x", 1, &written), NO_ERROR);
    EXPECT_EQ(written, 0u);
    sigaction(SIGPIPE, &previous, nullptr);
    close(ends[1]);
}

// A global because atexit passes its routine no argument.
int ExitNoticeFd = -1;

void WriteExitNotice() {
    // Written straight to the descriptor: text left in a stdio buffer could be lost on exit and
    // make the routine seem not to have run.
    ssize_t ignored = write(ExitNoticeFd, "exit routine ran", 16);
    (void)ignored;
}

// The child registers an exit routine; DosExit must end it with the code
// and without running the routine.
TEST(DosExit, EndsTheProcessWithTheCodeAndNoExitRoutines) {
    int notice[2];
    ASSERT_EQ(pipe(notice), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(notice[0]);
        ExitNoticeFd = notice[1];
        std::atexit(WriteExitNotice);
        DosExit(EXIT_PROCESS, 7);
    }
    // The parent's copy of the write end has to go, or the read below would wait forever instead
    // of meeting end of file.
    close(notice[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    char buffer[32];
    // 0 means end of file with no bytes sent, so the exit routine did not run.
    EXPECT_EQ(read(notice[0], buffer, sizeof buffer), 0);
    close(notice[0]);
}

}  // namespace

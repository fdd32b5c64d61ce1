// The tests' own system log: logs one after another in one process (a test
// binary run by hand runs all its tests in one) each hear what is sent to
// /dev/log, and each leaves /dev as it found it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "private_log.h"

namespace {

using namespace std::chrono_literals;

// What /dev/log is: its device and inode, or nothing when there is none.
std::string DevLogIdentity() {
    struct stat info {};
    if (lstat("/dev/log", &info) != 0)
        return "none";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

bool SendToDevLog(const std::string& datagram) {
    int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    bool sent = sender >= 0 && sendto(sender, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address) >= 0;
    if (sender >= 0)
        close(sender);
    return sent;
}

TEST(PrivateLog, EachOfSeveralInOneProcessHearsItsOwnAndLeavesDevAsItWas) {
    const std::string before = DevLogIdentity();
    for (int i = 0; i < 3; ++i) {
        {
            PrivateLog log;
            if (i == 0 && !log.trouble().empty())
                GTEST_SKIP() << log.trouble();
            ASSERT_EQ(log.trouble(), "") << "log " << i;
            std::string said = "<13>Jan  3 12:00:00 kelvane[1]: log " + std::to_string(i);
            ASSERT_TRUE(SendToDevLog(said)) << "log " << i << ": " << std::strerror(errno);
            EXPECT_EQ(log.Messages(1, 5s), std::vector<std::string>{said}) << "log " << i;
        }
        EXPECT_EQ(DevLogIdentity(), before) << "after log " << i;
    }
}

}  // namespace

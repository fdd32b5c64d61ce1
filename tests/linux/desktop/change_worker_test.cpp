// The thread that makes the desktop's changes: a change is never cut short
// by the next, only the newest waits, and a write there to a peer that went
// away fails rather than end the process.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "change_worker.h"

namespace {

TEST(ChangeWorker, AChangeRunsToItsEndAndOnlyTheNewestOfThoseThatCameMeanwhileFollows) {
    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<bool> started{false}, released{false};
    RunOnWorker([&] {
        started = true;
        while (!released)
            std::this_thread::yield();
        std::lock_guard lock(mutex);
        ran.push_back(1);
    });
    while (!started)
        std::this_thread::yield();
    for (int job : {2, 3, 4})
        RunOnWorker([&, job] {
            std::lock_guard lock(mutex);
            ran.push_back(job);
        });
    released = true;
    AwaitWorker();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{1, 4}));
}

// In a child of its own, with SIGPIPE's default action, which ends a
// process.
TEST(ChangeWorker, AWriteToAPeerThatClosedFailsInsteadOfEndingTheProcess) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            _exit(10);
        close(ends[1]);
        int error = 0;
        RunOnWorker([&] {
            if (write(ends[0], "x", 1) < 0)
                error = errno;
        });
        AwaitWorker();
        _exit(error == EPIPE ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace

// The process's end in a child of its own: what rooms register runs once
// each, in the order registered, and the signal still ends the process.
#include "process_end.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

int tidiesRan = -1;  // the write end of the pipe the child's tidies write to

void TidyA() {
    (void)!write(tidiesRan, "a", 1);
}

void TidyB() {
    (void)!write(tidiesRan, "b", 1);
}

struct Ending {
    const char* name;
    int signal;
};

class ProcessEnd : public testing::TestWithParam<Ending> {};

// A room registers at every use (the helper runner once a helper), so the
// list must not fill up with the same tidy.
TEST_P(ProcessEnd, RunsEachTidyOnceAndEndsByTheSignal) {
    int ran[2];
    ASSERT_EQ(pipe(ran), 0);
    pid_t child = fork();
    if (child == 0) {
        tidiesRan = ran[1];
        for (int use = 0; use < 10; ++use)
            TidyAtEnd(TidyA);
        TidyAtEnd(TidyB);
        TidyAtEnd(TidyA);
        raise(GetParam().signal);
        _exit(0);
    }
    close(ran[1]);
    std::string written;
    char byte;
    while (read(ran[0], &byte, 1) == 1)
        written += byte;
    close(ran[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(written, "ab");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessEnd,
                         testing::Values(Ending{"Sigterm", SIGTERM}, Ending{"Sighup", SIGHUP},
                                         Ending{"Sigabrt", SIGABRT}),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

}  // namespace

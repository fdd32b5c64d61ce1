/*
 * Runs a body in a forked child with one fault armed and collects its report through a pipe. The
 * parent reads until the pipe ends or the deadline passes, kills a late child, reaps it and
 * decodes what arrived. The trouble text is empty when the child exited with 0.
 */
#include "child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;

// A run takes milliseconds; this is for a loaded machine under sanitizers.
constexpr auto kRunDeadline = std::chrono::seconds(10);

// The report, read as it comes so that a long one cannot block the child;
// false when the deadline passes first.
bool ReadReport(int fd, std::string* report) {
    auto deadline = Clock::now() + kRunDeadline;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline is checked.
        if (poll(&ready, 1, int(left.count())) <= 0)
            continue;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return true;
        report->append(buffer, std::size_t(got));
    }
}

std::string Trouble(int status) {
    // Tested first, because WEXITSTATUS has a meaning only for a child that exited normally.
    if (WIFSIGNALED(status))
        return "crashed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == kRunawayStatus)
        return "made far more calls than its script can need";
    if (WEXITSTATUS(status) != 0)
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "";
}

}  // namespace

RunResult RunInChild(const Fault& fault, const std::function<void()>& body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {{}, "no pipe"};
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        SetReportDescriptor(ends[1]);
        Arm(fault);
        body();
        Finish();
    }
    // While the parent held its own write end, read would not see the end of the input.
    close(ends[1]);
    RunResult result;
    std::string report;
    bool ended = child > 0 && ReadReport(ends[0], &report);
    close(ends[0]);
    // Must return before the kill below: kill with -1 signals every process it may reach.
    if (child < 0)
        return {{}, "no child"};
    // Without this, waitpid could wait for ever on a hung child.
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    result.events = Decode(report);
    result.trouble = ended ? Trouble(status) : "hung";
    return result;
}

}  // namespace faults

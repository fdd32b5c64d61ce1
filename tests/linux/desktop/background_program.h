// A real desktop program of a test's session, run beside it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs `argv` (a full path first) with the test's environment of the
// moment, its output thrown away, until Stop or this goes.
class Background {
public:
    explicit Background(std::vector<std::string> argv);
    ~Background() { Stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Ends it with SIGTERM and reaps it, killing it past the generous
    // deadline.
    void Stop();

private:
    pid_t pid_ = -1;
};

// Waiting for a one-byte word from another process, which may hang or end
// without it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "host_calls.h"

// What ReadWordBy gives when no byte comes.
constexpr int kNoWordEnded = -1;  // the end of the input, or an error
constexpr int kNoWordLate = -2;   // the deadline passed

// The byte read from `fd` by `deadline`, as an unsigned char, or one of the
// kNoWord values.
inline int ReadWordBy(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return kNoWordLate;
        pollfd ready = {fd, POLLIN, 0};
        int count = host::calls.poll(&ready, 1, static_cast<int>(left.count()));
        if (count == 0 || (count < 0 && errno == EINTR))
            continue;
        if (count < 0)
            return kNoWordEnded;
        unsigned char heard = 0;
        ssize_t length = host::calls.read(fd, &heard, 1);
        if (length < 0 && errno == EINTR)
            continue;
        return length == 1 ? heard : kNoWordEnded;
    }
}

// True when the byte read from `fd` by `deadline` is `word`; false at the
// deadline, at the end of the input, or on an error.
inline bool HeardWordBy(int fd, char word, std::chrono::steady_clock::time_point deadline) {
    return ReadWordBy(fd, deadline) == static_cast<unsigned char>(word);
}

// A system log of the test's own, never the machine's: the test process
// moves into a mount namespace of its own, where /dev is an overlay of the
// machine's holding a datagram socket of ours at /dev/log, so that the
// program's messages come here, and children started later (the real
// program in a pseudo-terminal) inherit it. Needs root; the overlay goes
// when the log does, so that logs one after another in one process (a test
// binary run by hand) each have one of their own.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "temporary_folder.h"

class PrivateLog {
public:
    PrivateLog();
    ~PrivateLog();
    PrivateLog(const PrivateLog&) = delete;
    PrivateLog& operator=(const PrivateLog&) = delete;

    // Empty when the log is ours; else why not (for GTEST_SKIP or a failure).
    const std::string& trouble() const { return trouble_; }

    // The datagrams received so far, waiting up to `wait` for at least
    // `count` of them.
    std::vector<std::string> Messages(std::size_t count = 0,
                                      std::chrono::milliseconds wait = std::chrono::milliseconds(0));

private:
    TemporaryFolder folder_{"kelvane-log"};
    int socket_ = -1;
    bool overlaid_ = false;
    std::string trouble_;
    std::vector<std::string> messages_;
};

// The text of a syslog datagram after its "<PRI>stamp kelvane[pid]: " head;
// empty when it has no such head.
std::string MessageText(const std::string& datagram);

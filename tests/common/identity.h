// Another user for a child to run as: root's tests run what refuses root
// (sway) or must be a stranger to the test as `nobody`.
#pragma once

#include <sys/types.h>

#include <optional>

// The user a child runs as; the test's own when not given.
struct Identity {
    uid_t uid;
    gid_t gid;
};

// `nobody` when the test runs as root, so that root can be the stranger;
// none otherwise, and a child runs as the test's own user.
std::optional<Identity> Nobody();

// Makes a forked child `identity` for good, groups and all, or ends it.
void BecomeOrExit(const Identity& identity);

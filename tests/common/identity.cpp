/*
 * Looks up an unprivileged user and turns a child process into it.
 */
#include "identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

std::optional<Identity> Nobody() {
    const passwd* user = getpwnam("nobody");
    const group* users = getgrnam("nogroup");
    if (geteuid() != 0 || user == nullptr || users == nullptr)
        return std::nullopt;
    return Identity{user->pw_uid, users->gr_gid};
}

void BecomeOrExit(const Identity& identity) {
    // Groups go first: once the uid is dropped, the right to change them is gone.
    if (setgroups(0, nullptr) != 0 || setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
        setresuid(identity.uid, identity.uid, identity.uid) != 0)
        _exit(120);
}

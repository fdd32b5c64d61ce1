// The host calls the Linux layer makes, reached through one table so that a
// test can fail any one of them, as SQLite's test_syscall does; each entry
// starts as the libc call it is named for. Calls that fail only on a
// mistake of ours (sigaction, close, dirfd, clock_gettime, munmap, dup2,
// getsockname) are called directly.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

namespace host {

// Each member has the signature of its libc function, so a replacement must keep that function's
// way of reporting failure too: callers test the result and often errno, just as they would after
// the real call.
struct Calls {
    // Variadic like the libc call: the mode has to be passed when the flags hold O_CREAT, and the
    // compiler does not notice when it is missing.
    int (*open)(const char*, int, ...);
    int (*fcntl)(int, int, ...);
    int (*ioctl)(int, unsigned long, ...);
    ssize_t (*read)(int, void*, size_t);
    ssize_t (*pread)(int, void*, size_t, off_t);
    ssize_t (*write)(int, const void*, size_t);
    int (*poll)(pollfd*, nfds_t, int);
    int (*pipe2)(int*, int);
    int (*stat)(const char*, struct stat*);
    int (*lstat)(const char*, struct stat*);
    int (*fstat)(int, struct stat*);
    int (*fstatat)(int, const char*, struct stat*, int);
    int (*access)(const char*, int);
    DIR* (*opendir)(const char*);
    // Null means both the end of the folder and an error; only errno, set to 0 before the call,
    // tells them apart.
    dirent* (*readdir)(DIR*);
    // Writes the name it made into the caller's template, which must therefore be writable.
    char* (*mkdtemp)(char*);
    int (*symlink)(const char*, const char*);
    int (*unlink)(const char*);
    int (*tcgetattr)(int, termios*);
    int (*tcsetattr)(int, int, const termios*);
    pid_t (*tcgetpgrp)(int);
    int (*posix_spawn_file_actions_init)(posix_spawn_file_actions_t*);
    int (*posix_spawn_file_actions_adddup2)(posix_spawn_file_actions_t*, int, int);
    int (*posix_spawn_file_actions_addopen)(posix_spawn_file_actions_t*, int, const char*, int, mode_t);
    int (*posix_spawn_file_actions_addclosefrom_np)(posix_spawn_file_actions_t*, int);
    // The spawn calls return the error number itself and not -1, so a check for a negative result
    // would miss a failure.
    int (*posix_spawnp)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const*,
                        char* const*);
    int (*posix_spawn)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const*,
                       char* const*);
    pid_t (*fork)();
    pid_t (*waitpid)(pid_t, int*, int);
    int (*kill)(pid_t, int);
    pid_t (*getpgid)(pid_t);
    int (*chdir)(const char*);
    int (*socket)(int, int, int);
    int (*setsockopt)(int, int, int, const void*, socklen_t);
    int (*getsockopt)(int, int, int, void*, socklen_t*);
    int (*connect)(int, const sockaddr*, socklen_t);
    ssize_t (*send)(int, const void*, size_t, int);
    ssize_t (*recv)(int, void*, size_t, int);
    ssize_t (*sendmsg)(int, const msghdr*, int);
    ssize_t (*recvmsg)(int, msghdr*, int);
    int (*bind)(int, const sockaddr*, socklen_t);
    int (*listen)(int, int);
    int (*accept4)(int, sockaddr*, socklen_t*, int);
    // A blocking wait for the lock can end with EINTR, which is why TakeOver calls it in a loop.
    int (*flock)(int, int);
    int (*memfd_create)(const char*, unsigned int);
    int (*ftruncate)(int, off_t);
    // Failure is MAP_FAILED, not null.
    void* (*mmap)(void*, size_t, int, int, int, off_t);
    int (*madvise)(void*, size_t, int);
    int (*setrlimit)(int, const rlimit*);
    int (*openat)(int, const char*, int, ...);
    int (*mkdir)(const char*, mode_t);
    int (*unlinkat)(int, const char*, int);
    int (*renameat)(int, const char*, int, const char*);
    int (*utimensat)(int, const char*, const timespec*, int);
};

// One table is shared by the whole process, so a replaced entry affects every caller until it is
// put back.
extern Calls calls;

}  // namespace host

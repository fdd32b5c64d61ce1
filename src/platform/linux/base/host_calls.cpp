/*
 * Fills the one table through which the Linux layer reaches the host, pointing each entry at the
 * libc function of the same name. Callers go through the table at every call, so replacing an
 * entry changes what later calls do.
 */
#include "host_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

// Constant initialisation fills the table before any dynamic initialiser runs, so static objects
// elsewhere can already call through it. It is not const, so entries can be replaced at run time.
// The designators must follow the order of the members in Calls; a member left out here would be a
// null pointer and crash at its first call.
constinit Calls calls = {
    .open = ::open,
    .fcntl = ::fcntl,
    .ioctl = ::ioctl,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .poll = ::poll,
    .pipe2 = ::pipe2,
    .stat = ::stat,
    .lstat = ::lstat,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .access = ::access,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .mkdtemp = ::mkdtemp,
    .symlink = ::symlink,
    .unlink = ::unlink,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcgetpgrp = ::tcgetpgrp,
    .posix_spawn_file_actions_init = ::posix_spawn_file_actions_init,
    .posix_spawn_file_actions_adddup2 = ::posix_spawn_file_actions_adddup2,
    .posix_spawn_file_actions_addopen = ::posix_spawn_file_actions_addopen,
    .posix_spawn_file_actions_addclosefrom_np = ::posix_spawn_file_actions_addclosefrom_np,
    .posix_spawnp = ::posix_spawnp,
    .posix_spawn = ::posix_spawn,
    .fork = ::fork,
    .waitpid = ::waitpid,
    .kill = ::kill,
    .getpgid = ::getpgid,
    .chdir = ::chdir,
    .socket = ::socket,
    .setsockopt = ::setsockopt,
    .getsockopt = ::getsockopt,
    .connect = ::connect,
    .send = ::send,
    .recv = ::recv,
    .sendmsg = ::sendmsg,
    .recvmsg = ::recvmsg,
    .bind = ::bind,
    .listen = ::listen,
    .accept4 = ::accept4,
    .flock = ::flock,
    .memfd_create = ::memfd_create,
    .ftruncate = ::ftruncate,
    .mmap = ::mmap,
    .madvise = ::madvise,
    .setrlimit = ::setrlimit,
    .openat = ::openat,
    .mkdir = ::mkdir,
    .unlinkat = ::unlinkat,
    .renameat = ::renameat,
    .utimensat = ::utimensat,
};

}  // namespace host

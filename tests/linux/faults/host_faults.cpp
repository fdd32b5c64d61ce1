/*
 * Puts a wrapper in front of each host call in the table host::calls, so that a test can make one
 * chosen call fail. A wrapper turns its call name and its caller's return address into a site,
 * asks the fault plan whether that site is struck, and logs it either way. A call that is not
 * struck goes on to the real function with its arguments unchanged. One that is struck gives an
 * error fitting the call, or, as the armed manner says, an interruption or a short transfer where
 * the wrapper supports it. FailHostCalls installs the wrappers, and CallOf takes the call name
 * back out of a site.
 */
#include "host_faults.h"

#include "fault_plan.h"
#include "base/host_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace hostfaults {

namespace {

// The module's load address is taken off, so a site stays the same from run to run even when the
// program is loaded elsewhere. With a return address of 0x555555556a40 and a base of
// 0x555555554000, a read gives "read@+0x2a3f". If dladdr finds no module, the base is 0 and the
// site holds the absolute address.
std::string SiteOf(const char* call, const void* caller) {
    Dl_info module{};
    auto base = dladdr(caller, &module) != 0 ? reinterpret_cast<uintptr_t>(module.dli_fbase) : 0;
    // The longest call name used here has 40 characters; with "@+0x", 16 hex digits and the final
    // null it takes 61. A much longer name would be cut by snprintf, and its site with it.
    char site[96];
    // One before the return address: inside the call instruction itself.
    std::snprintf(site, sizeof site, "%s@+0x%zx", call, reinterpret_cast<uintptr_t>(caller) - 1 - base);
    return site;
}

// Whether this call of `call` from `caller` is the armed one; the call is
// recorded either way.
bool Fails(const char* call, const void* caller) {
    std::string site = SiteOf(call, caller);
    // Asked once for each call, and the answer kept, so that what is logged and what the wrapper
    // does cannot differ.
    bool fails = faults::Strikes(site.c_str());
    faults::Log(site.c_str(), "", fails);
    return fails;
}

bool Manner(std::string_view how) {
    return faults::ArmedManner() == how;
}

// -1 with `error`, or with EINTR when the armed manner is an interruption.
int Refused(int error) {
    // The wrappers reach this after Fails has logged the call, so nothing the logging does to
    // errno can hide the error set here.
    errno = Manner("interrupt") ? EINTR : error;
    return -1;
}

// The bytes a short transfer moves: half, and at least one.
size_t Short(size_t size) {
    // 7 bytes become 3 and 2 become 1. A single byte stays whole, because cutting it to 0 would
    // make a read look like the end of the file; a size of 0 stays 0.
    return size > 1 ? size / 2 : size;
}

// A macro and not a function, since it must expand in the wrapper's own body: there it gives the
// place that made the host call. Inside a helper it would give an address in the wrapper, the same
// for every caller.
#define CALLER __builtin_return_address(0)

int Open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode comes from the variable arguments and has to be read before the real call, as they
    // cannot be handed on as they are. Otherwise it stays 0, a value open ignores when it creates
    // nothing.
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    return Fails("open", CALLER) ? Refused(EMFILE) : ::open(path, flags, mode);
}

// The layer passes an int argument to every command but the F_GET ones.
int Fcntl(int fd, int command, ...) {
    int argument = 0;
    // These three commands take no third argument, so none is read and 0 is passed on. For the
    // others only an int is read: a command that takes a pointer, such as F_SETLK, would need a
    // branch of its own.
    if (command != F_GETFL && command != F_GETFD && command != F_GETOWN) {
        va_list rest;
        va_start(rest, command);
        argument = va_arg(rest, int);
        va_end(rest);
    }
    return Fails("fcntl", CALLER) ? Refused(EINVAL) : ::fcntl(fd, command, argument);
}

// The layer passes every request one pointer.
int Ioctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    return Fails("ioctl", CALLER) ? Refused(EIO) : ::ioctl(fd, request, argument);
}

ssize_t Read(int fd, void* bytes, size_t size) {
    if (!Fails("read", CALLER))
        return ::read(fd, bytes, size);
    // A partial read of 100 bytes asks the kernel for 50, so the rest stays there for the caller's
    // next read. In any other manner nothing is read.
    return Manner("partial") ? ::read(fd, bytes, Short(size)) : Refused(EIO);
}

ssize_t Write(int fd, const void* bytes, size_t size) {
    if (!Fails("write", CALLER))
        return ::write(fd, bytes, size);
    // In the partial manner the first half really is written, and the count returned tells the
    // caller where to go on. A refused write leaves the file untouched.
    return Manner("partial") ? ::write(fd, bytes, Short(size)) : Refused(EIO);
}

ssize_t Pread(int fd, void* bytes, size_t size, off_t offset) {
    if (!Fails("pread", CALLER))
        return ::pread(fd, bytes, size, offset);
    // The offset is passed unchanged and pread moves no file position, so the caller has to
    // advance it by the count returned: 4096 bytes at 8192 yield at most 2048, and the next read
    // belongs at 10240 if all of those came.
    return Manner("partial") ? ::pread(fd, bytes, Short(size), offset) : Refused(EIO);
}

int Poll(pollfd* fds, nfds_t count, int timeout) {
    return Fails("poll", CALLER) ? Refused(ENOMEM) : ::poll(fds, count, timeout);
}

int Pipe2(int* ends, int flags) {
    return Fails("pipe2", CALLER) ? Refused(EMFILE) : ::pipe2(ends, flags);
}

int Stat(const char* path, struct stat* info) {
    return Fails("stat", CALLER) ? Refused(EIO) : ::stat(path, info);
}

int Lstat(const char* path, struct stat* info) {
    return Fails("lstat", CALLER) ? Refused(EIO) : ::lstat(path, info);
}

int Fstat(int fd, struct stat* info) {
    return Fails("fstat", CALLER) ? Refused(EIO) : ::fstat(fd, info);
}

int Fstatat(int folder, const char* path, struct stat* info, int flags) {
    return Fails("fstatat", CALLER) ? Refused(EIO) : ::fstatat(folder, path, info, flags);
}

int Access(const char* path, int mode) {
    return Fails("access", CALLER) ? Refused(EIO) : ::access(path, mode);
}

DIR* Opendir(const char* path) {
    if (!Fails("opendir", CALLER))
        return ::opendir(path);
    // Refused returns an int and does not fit a pointer result, so errno is set by hand. The armed
    // manner plays no part here: an interruption gives EMFILE too.
    errno = EMFILE;
    return nullptr;
}

dirent* Readdir(DIR* folder) {
    if (!Fails("readdir", CALLER))
        return ::readdir(folder);
    // A null result also marks the end of the folder; errno alone tells the two apart, and only
    // for a caller that cleared it before the call.
    errno = EIO;
    return nullptr;
}

char* Mkdtemp(char* pattern) {
    if (!Fails("mkdtemp", CALLER))
        return ::mkdtemp(pattern);
    // The real call is not made, so no folder exists and the caller's pattern keeps its X
    // characters.
    errno = ENOSPC;
    return nullptr;
}

int Symlink(const char* target, const char* link) {
    return Fails("symlink", CALLER) ? Refused(ENOSPC) : ::symlink(target, link);
}

int Unlink(const char* path) {
    return Fails("unlink", CALLER) ? Refused(EIO) : ::unlink(path);
}

int Tcgetattr(int fd, termios* settings) {
    return Fails("tcgetattr", CALLER) ? Refused(EIO) : ::tcgetattr(fd, settings);
}

int Tcsetattr(int fd, int when, const termios* settings) {
    return Fails("tcsetattr", CALLER) ? Refused(EIO) : ::tcsetattr(fd, when, settings);
}

pid_t Tcgetpgrp(int fd) {
    return Fails("tcgetpgrp", CALLER) ? Refused(ENOTTY) : ::tcgetpgrp(fd);
}

// The spawn calls give an error number back instead of setting errno.
int ActionsInit(posix_spawn_file_actions_t* actions) {
    // Refused is left out in this group, so the armed manner makes no difference and errno is not
    // set for the failure. After a failed init the actions object has not been set up.
    return Fails("posix_spawn_file_actions_init", CALLER) ? ENOMEM : ::posix_spawn_file_actions_init(actions);
}

int ActionsAddDup2(posix_spawn_file_actions_t* actions, int fd, int as) {
    return Fails("posix_spawn_file_actions_adddup2", CALLER) ? ENOMEM
                                                             : ::posix_spawn_file_actions_adddup2(actions, fd, as);
}

int ActionsAddOpen(posix_spawn_file_actions_t* actions, int as, const char* path, int flags, mode_t mode) {
    return Fails("posix_spawn_file_actions_addopen", CALLER)
               ? ENOMEM
               : ::posix_spawn_file_actions_addopen(actions, as, path, flags, mode);
}

int ActionsAddClosefrom(posix_spawn_file_actions_t* actions, int from) {
    return Fails("posix_spawn_file_actions_addclosefrom_np", CALLER)
               ? ENOMEM
               : ::posix_spawn_file_actions_addclosefrom_np(actions, from);
}

int Spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
           char* const* argv, char* const* env) {
    // On failure no process is started and nothing is written to pid, so the caller must go by the
    // result alone.
    return Fails("posix_spawnp", CALLER) ? EAGAIN : ::posix_spawnp(pid, file, actions, attributes, argv, env);
}

int Spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
          char* const* argv, char* const* env) {
    return Fails("posix_spawn", CALLER) ? EAGAIN : ::posix_spawn(pid, path, actions, attributes, argv, env);
}

pid_t Fork() {
    // The site is logged before the real fork, so it is recorded once and not again by the child,
    // which returns from this same line.
    return Fails("fork", CALLER) ? Refused(EAGAIN) : ::fork();
}

// A child reaped by someone else (SIGCHLD ignored, say) is no child of
// ours by the time its wait fails: it is waited for first.
pid_t Waitpid(pid_t pid, int* status, int options) {
    if (!Fails("waitpid", CALLER))
        return ::waitpid(pid, status, options);
    // The real wait takes 0 for its options, so it blocks until the child ends even if the caller
    // asked for WNOHANG, and the exit status is dropped. An interruption skips this: the child is
    // left to be reaped when the caller tries again.
    if (!Manner("interrupt"))
        ::waitpid(pid, nullptr, 0);
    return Refused(ECHILD);
}

int Kill(pid_t pid, int signal) {
    // A refused signal is not sent, so the process it was meant for goes on running.
    return Fails("kill", CALLER) ? Refused(EPERM) : ::kill(pid, signal);
}

pid_t Getpgid(pid_t pid) {
    return Fails("getpgid", CALLER) ? Refused(ESRCH) : ::getpgid(pid);
}

int Chdir(const char* path) {
    return Fails("chdir", CALLER) ? Refused(EACCES) : ::chdir(path);
}

int Socket(int domain, int type, int protocol) {
    return Fails("socket", CALLER) ? Refused(EMFILE) : ::socket(domain, type, protocol);
}

int Setsockopt(int fd, int level, int name, const void* value, socklen_t size) {
    return Fails("setsockopt", CALLER) ? Refused(ENOMEM) : ::setsockopt(fd, level, name, value, size);
}

int Getsockopt(int fd, int level, int name, void* value, socklen_t* size) {
    return Fails("getsockopt", CALLER) ? Refused(ENOBUFS) : ::getsockopt(fd, level, name, value, size);
}

int Connect(int fd, const sockaddr* address, socklen_t size) {
    return Fails("connect", CALLER) ? Refused(EAGAIN) : ::connect(fd, address, size);
}

ssize_t Send(int fd, const void* bytes, size_t size, int flags) {
    if (!Fails("send", CALLER))
        return ::send(fd, bytes, size, flags);
    return Manner("partial") ? ::send(fd, bytes, Short(size), flags) : Refused(ECONNRESET);
}

ssize_t Recv(int fd, void* bytes, size_t size, int flags) {
    if (!Fails("recv", CALLER))
        return ::recv(fd, bytes, size, flags);
    return Manner("partial") ? ::recv(fd, bytes, Short(size), flags) : Refused(ECONNRESET);
}

// A short message still carries its descriptors, as the kernel sends them
// with the first byte.
ssize_t Sendmsg(int fd, const msghdr* message, int flags) {
    if (!Fails("sendmsg", CALLER))
        return ::sendmsg(fd, message, flags);
    // Only a message of one buffer is shortened. With two or more, the partial manner falls back
    // to ECONNRESET, which spares working out where the half falls among the buffers.
    if (!Manner("partial") || message->msg_iovlen != 1)
        return Refused(ECONNRESET);
    // The message is const, so a copy of the header gets the shorter buffer. The copy still points
    // to the caller's address and control data, which is how the descriptors go along.
    msghdr shorter = *message;
    iovec part = {message->msg_iov[0].iov_base, Short(message->msg_iov[0].iov_len)};
    shorter.msg_iov = &part;
    return ::sendmsg(fd, &shorter, flags);
}

ssize_t Recvmsg(int fd, msghdr* message, int flags) {
    if (!Fails("recvmsg", CALLER))
        return ::recvmsg(fd, message, flags);
    if (!Manner("partial") || message->msg_iovlen != 1)
        return Refused(ECONNRESET);
    iovec* whole = message->msg_iov;
    iovec part = {whole[0].iov_base, Short(whole[0].iov_len)};
    // The caller's own header is used here, not a copy, because recvmsg writes the flags and the
    // lengths of the address and control data back into it.
    message->msg_iov = &part;
    ssize_t got = ::recvmsg(fd, message, flags);
    // Put back whether or not the call succeeded: part is a local, and the header would otherwise
    // point to it after the return.
    message->msg_iov = whole;
    return got;
}

int Bind(int fd, const sockaddr* address, socklen_t size) {
    return Fails("bind", CALLER) ? Refused(EADDRINUSE) : ::bind(fd, address, size);
}

int Listen(int fd, int backlog) {
    return Fails("listen", CALLER) ? Refused(EADDRINUSE) : ::listen(fd, backlog);
}

int Accept4(int fd, sockaddr* address, socklen_t* size, int flags) {
    // A refused accept takes nothing from the queue, so a waiting connection is still there for
    // the next try.
    return Fails("accept4", CALLER) ? Refused(EMFILE) : ::accept4(fd, address, size, flags);
}

// The lock's own refusal when another holds it is EWOULDBLOCK; a failure
// is anything else.
int Flock(int fd, int operation) {
    return Fails("flock", CALLER) ? Refused(ENOLCK) : ::flock(fd, operation);
}

int MemfdCreate(const char* name, unsigned int flags) {
    return Fails("memfd_create", CALLER) ? Refused(EMFILE) : ::memfd_create(name, flags);
}

int Ftruncate(int fd, off_t size) {
    return Fails("ftruncate", CALLER) ? Refused(ENOSPC) : ::ftruncate(fd, size);
}

void* Mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) {
    if (!Fails("mmap", CALLER))
        return ::mmap(address, size, protection, flags, fd, offset);
    errno = ENOMEM;
    // mmap reports failure with MAP_FAILED, not with null, and the callers' checks depend on that
    // value.
    return MAP_FAILED;
}

// Advice a kernel does not know (MADV_POPULATE_WRITE before 5.14).
int Madvise(void* address, size_t size, int advice) {
    return Fails("madvise", CALLER) ? Refused(EINVAL) : ::madvise(address, size, advice);
}

// A limit above the hard one the user set.
int Setrlimit(int resource, const rlimit* limit) {
    return Fails("setrlimit", CALLER) ? Refused(EPERM) : ::setrlimit(resource, limit);
}

int Openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    // The mode is unpacked as in Open, and a refusal creates no file.
    return Fails("openat", CALLER) ? Refused(EMFILE) : ::openat(folder, path, flags, mode);
}

int Mkdir(const char* path, mode_t mode) {
    return Fails("mkdir", CALLER) ? Refused(ENOSPC) : ::mkdir(path, mode);
}

int Unlinkat(int folder, const char* path, int flags) {
    return Fails("unlinkat", CALLER) ? Refused(EIO) : ::unlinkat(folder, path, flags);
}

int Renameat(int from, const char* oldPath, int to, const char* newPath) {
    // On refusal both names stay as they were, so a file written under the old name is still there
    // for the caller to deal with.
    return Fails("renameat", CALLER) ? Refused(ENOSPC) : ::renameat(from, oldPath, to, newPath);
}

int Utimensat(int folder, const char* path, const timespec* times, int flags) {
    return Fails("utimensat", CALLER) ? Refused(EIO) : ::utimensat(folder, path, times, flags);
}

#undef CALLER

}  // namespace

void FailHostCalls() {
    // The whole table is replaced at once, for the entire process, and nothing here restores it.
    // Designated initialisers must follow the order in which the members are declared, and a
    // member left out gets its default, not the function it held before. A new host call therefore
    // needs both a wrapper and an entry here. The wrappers call the global functions directly, not
    // through the table, so they do not call themselves.
    host::calls = {
        .open = Open,
        .fcntl = Fcntl,
        .ioctl = Ioctl,
        .read = Read,
        .pread = Pread,
        .write = Write,
        .poll = Poll,
        .pipe2 = Pipe2,
        .stat = Stat,
        .lstat = Lstat,
        .fstat = Fstat,
        .fstatat = Fstatat,
        .access = Access,
        .opendir = Opendir,
        .readdir = Readdir,
        .mkdtemp = Mkdtemp,
        .symlink = Symlink,
        .unlink = Unlink,
        .tcgetattr = Tcgetattr,
        .tcsetattr = Tcsetattr,
        .tcgetpgrp = Tcgetpgrp,
        .posix_spawn_file_actions_init = ActionsInit,
        .posix_spawn_file_actions_adddup2 = ActionsAddDup2,
        .posix_spawn_file_actions_addopen = ActionsAddOpen,
        .posix_spawn_file_actions_addclosefrom_np = ActionsAddClosefrom,
        .posix_spawnp = Spawnp,
        .posix_spawn = Spawn,
        .fork = Fork,
        .waitpid = Waitpid,
        .kill = Kill,
        .getpgid = Getpgid,
        .chdir = Chdir,
        .socket = Socket,
        .setsockopt = Setsockopt,
        .getsockopt = Getsockopt,
        .connect = Connect,
        .send = Send,
        .recv = Recv,
        .sendmsg = Sendmsg,
        .recvmsg = Recvmsg,
        .bind = Bind,
        .listen = Listen,
        .accept4 = Accept4,
        .flock = Flock,
        .memfd_create = MemfdCreate,
        .ftruncate = Ftruncate,
        .mmap = Mmap,
        .madvise = Madvise,
        .setrlimit = Setrlimit,
        .openat = Openat,
        .mkdir = Mkdir,
        .unlinkat = Unlinkat,
        .renameat = Renameat,
        .utimensat = Utimensat,
    };
}

std::string CallOf(const std::string& site) {
    // "fstatat@+0x2a3f" gives "fstatat". Without an '@', find returns npos and the whole string
    // comes back.
    return site.substr(0, site.find('@'));
}

}  // namespace hostfaults

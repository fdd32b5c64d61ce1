/*
 * Forks a child that writes its result into a pipe; the parent reads to the end, then accepts the
 * bytes only if the child exited with 0.
 */
#include "child_value.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

}  // namespace

std::optional<std::string> BytesOfChild(const std::function<std::string()>& body) {
    int ends[2];
    if (pipe(ends) != 0)
        return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        _exit(WriteAll(ends[1], body()) ? 0 : 1);
    }
    // While the parent held this end open, its reads would never meet the end of the file.
    close(ends[1]);
    std::string bytes;
    char buffer[65536];
    // Read before waiting: a child with more bytes than the pipe holds blocks until they are
    // taken.
    for (ssize_t got; child > 0 && (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(got));
    close(ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return bytes;
}

/*
 * Forks a child that discards its output and becomes the given program, or exits with 127 if exec
 * fails; Stop clears the pid, so a second call does nothing.
 */
#include "background_program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "argv.h"
#include "session_env.h"

Background::Background(std::vector<std::string> argv) {
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> pointers = ArgvOf(argv);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
}

void Background::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        WaitForExit(pid_);
    }
    pid_ = -1;
}

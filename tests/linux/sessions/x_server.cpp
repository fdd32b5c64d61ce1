/*
 * Starts an Xvfb child that picks its own display number and reports it over a pipe, then kills
 * and reaps it when the object goes. The constructor blocks until the number has come, the server
 * has exited or the wait runs out. A failed start shows only as an empty display_.
 */
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Generous: a loaded machine may take long to start a server.
constexpr int kStartMilliseconds = 60000;

void SilenceOutput() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
}

// The number Xvfb writes to its -displayfd once it takes clients.
std::string DisplayNumber(int fd) {
    std::string number;
    pollfd ready = {fd, POLLIN, 0};
    char c;
    // The time limit starts anew for each byte. End of file, when the server exits early, ends the
    // loop as the newline does.
    while (poll(&ready, 1, kStartMilliseconds) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        number += c;
    return number;
}

}  // namespace

PrivateXServer::PrivateXServer() {
    int ends[2];
    if (pipe(ends) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(ends[0]);
        SilenceOutput();
        std::string fd = std::to_string(ends[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end open, a server that died would never give end of file, and the
    // read would wait out the full time limit.
    close(ends[1]);
    std::string number = pid_ > 0 ? DisplayNumber(ends[0]) : "";
    close(ends[0]);
    if (!number.empty())
        display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool PrivateXServer::RootHasBackground() const {
    std::string command = "/usr/bin/xprop -display " + display_ + " -root _XROOTPMAP_ID 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr)
        return false;
    std::string text;
    for (int c; (c = std::fgetc(output)) != EOF;)
        text += static_cast<char>(c);
    pclose(output);
    // The exit status is not looked at: when xprop fails, its output lacks this text and the
    // answer is false.
    return text.find("pixmap id #") != std::string::npos;
}

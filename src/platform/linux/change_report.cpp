#include "change_report.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/environment.h"
#include "base/host_calls.h"
#include "log_text.h"
#include "base/unique_fd.h"

namespace {

constexpr const char* kLogSocket = "/dev/log";
constexpr const char* kIdentity = "kelvane";
// Room for a long path, escaped, in one line of any log.
constexpr std::size_t kLongestMessage = 1024;

std::mutex guard;
std::string noted;         // since the change began
std::string lastFailure;   // the failure said last, not said again until another is
bool failureSaid = false;  // and no change has been said to work since

// One datagram to the log socket, as syslog(3) would send it, but never
// waiting: a log daemon that has stopped reading costs the message, not the
// change.
bool SendToLog(int priority, const std::string& message) {
    UniqueFd log(host::calls.socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kLogSocket);
    if (!log.Valid() ||
        host::calls.connect(log.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S ", &local);
    std::string datagram = "<" + std::to_string(LOG_USER | priority) + ">" + stamp + kIdentity + "[" +
                           std::to_string(getpid()) + "]: " + message;
    return host::calls.send(log.Get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           ssize_t(datagram.size());
}

// Whether standard error is the journal's stream (a systemd unit's), which
// JOURNAL_STREAM names by device and inode: the log socket reaches the same
// journal, and each message would show there twice.
bool StandardErrorIsTheJournal() {
    std::string_view stream = EnvValue("JOURNAL_STREAM");
    struct stat info {};
    if (stream.empty() || host::calls.fstat(STDERR_FILENO, &info) != 0)
        return false;
    return stream == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// A pipe or socket that is full is not waited for.
bool StandardErrorTakesMore() {
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    return host::calls.poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

// Standard error only where it is no terminal: on one, it is the screen the
// console draws on, or some other screen the user did not give us.
void WriteToStandardError(const std::string& message) {
    if (isatty(STDERR_FILENO) || !StandardErrorTakesMore())
        return;
    std::string line = std::string(kIdentity) + ": " + message + "\n";
    // The rest of a line cut short (a signal, a socket's full buffer) still
    // goes while there is room, so that the next report does not run on
    // from it.
    for (std::size_t done = 0; done < line.size();) {
        if (done > 0 && !StandardErrorTakesMore())
            return;
        ssize_t written = host::calls.write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += std::size_t(written);
    }
}

void Say(int priority, const std::string& message) {
    std::string safe = SafeLogText(message, kLongestMessage);
    if (!SendToLog(priority, safe) || !StandardErrorIsTheJournal())
        WriteToStandardError(safe);
}

}  // namespace

void NoteChangeFailure(std::string reason) {
    std::lock_guard<std::mutex> lock(guard);
    noted = std::move(reason);
}

std::string TakeNotedFailure() {
    std::lock_guard<std::mutex> lock(guard);
    std::string reason = std::move(noted);
    noted.clear();
    return reason;
}

void ReportChangeEnd(bool shown, std::string_view desktop) {
    std::lock_guard<std::mutex> lock(guard);
    std::string reason = std::move(noted);
    noted.clear();
    if (shown) {
        if (failureSaid)
            Say(LOG_NOTICE, "background shown again on " + std::string(desktop));
        failureSaid = false;
        return;
    }
    if (reason.empty())
        reason = std::string(desktop) + " did not take the picture";
    std::string message = "background not changed" + (desktop.empty() ? "" : " on " + std::string(desktop)) + ": " +
                          reason;
    // A picture that fails among others that work, changed back to back,
    // would otherwise say the same two lines many times a second.
    if (message == lastFailure)
        return;
    Say(LOG_WARNING, message);
    lastFailure = message;
    failureSaid = true;
}

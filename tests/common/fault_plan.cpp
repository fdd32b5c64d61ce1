#include "fault_plan.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace faults {

namespace {

// A scripted run makes a few hundred calls; this many means a loop that no
// longer follows its script.
constexpr std::size_t kRunawayCalls = 100000;
// Sites and details must not contain these two bytes, since Encode does not escape them.
constexpr char kFieldEnd = '\x1f';
constexpr char kEventEnd = '\x1e';

Fault armed;
std::map<std::string, int> counts;
std::vector<Event> events;
int reportFd = -1;

// Threads of a run count and log calls at once. The lock is held across a
// fork, so that no child starts with it taken by a thread it lacks.
std::mutex guard;
std::once_flag forkHandlers;

// The processes a run forks (a decoding child) count on from the counts they
// were forked with, and log into this file, which the run shares with them:
// the run takes their calls into its own record and counts before its next
// call, so a second call of a site in a child is the one in the second child.
pid_t runPid = 0;
int descendantsFd = -1;
off_t descendantsTaken = 0;

bool InDescendant() {
    return runPid != 0 && getpid() != runPid;
}

std::string Encode(const std::vector<Event>& record) {
    std::string bytes;
    for (const Event& event : record)
        bytes += event.site + kFieldEnd + event.detail + kFieldEnd + (event.failed ? '1' : '0') + kEventEnd;
    return bytes;
}

void WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        // On an error the rest is dropped; Decode then stops at the first incomplete event.
        if (put <= 0)
            return;
        done += std::size_t(put);
    }
}

// The descendants' calls logged since the last look; an event being
// written is left for the next.
void TakeDescendants() {
    if (descendantsFd < 0 || InDescendant())
        return;
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = pread(descendantsFd, chunk, sizeof chunk, descendantsTaken + off_t(bytes.size()))) > 0;)
        bytes.append(chunk, std::size_t(got));
    std::size_t end = bytes.rfind(kEventEnd);
    if (end == std::string::npos)
        return;
    bytes.resize(end + 1);
    descendantsTaken += off_t(bytes.size());
    for (Event& event : Decode(bytes)) {
        ++counts[event.site];
        events.push_back(std::move(event));
    }
}

}  // namespace

void Arm(const Fault& fault) {
    armed = fault;
    counts.clear();
}

bool Strikes(const char* site) {
    std::lock_guard<std::mutex> held(guard);
    TakeDescendants();
    return ++counts[site] == armed.call && armed.site == site;
}

const std::string& ArmedManner() {
    return armed.how;
}

void Log(const char* site, std::string detail, bool failed) {
    std::unique_lock<std::mutex> held(guard);
    if (InDescendant()) {
        // One write, so that events of two processes never interleave.
        std::string bytes = Encode({{site, std::move(detail), failed}});
        WriteAll(descendantsFd, bytes);
        return;
    }
    TakeDescendants();
    events.push_back({site, std::move(detail), failed});
    if (InRun() && events.size() > kRunawayCalls) {
        events.push_back({"runaway", "", false});
        held.unlock();
        Finish();
    }
}

const std::vector<Event>& Events() {
    return events;
}

void ClearEvents() {
    events.clear();
}

bool InRun() {
    return reportFd >= 0;
}

void SetReportDescriptor(int fd) {
    reportFd = fd;
    runPid = getpid();
    descendantsFd = memfd_create("descendants", MFD_CLOEXEC);
    if (descendantsFd >= 0)
        fcntl(descendantsFd, F_SETFL, O_APPEND);
    std::call_once(forkHandlers,
                   [] { pthread_atfork([] { guard.lock(); }, [] { guard.unlock(); }, [] { guard.unlock(); }); });
}

void Finish() {
    if (!InRun())
        std::abort();
    {
        std::lock_guard<std::mutex> held(guard);
        TakeDescendants();
    }
    WriteAll(reportFd, Encode(events));
    _exit(!events.empty() && events.back().site == "runaway" ? kRunawayStatus : 0);
}

std::vector<Event> Decode(const std::string& bytes) {
    std::vector<Event> record;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t siteEnd = bytes.find(kFieldEnd, at);
        std::size_t detailEnd = bytes.find(kFieldEnd, siteEnd + 1);
        std::size_t end = bytes.find(kEventEnd, detailEnd + 1);
        if (siteEnd == std::string::npos || detailEnd == std::string::npos || end == std::string::npos)
            break;
        record.push_back({bytes.substr(at, siteEnd - at), bytes.substr(siteEnd + 1, detailEnd - siteEnd - 1),
                          bytes[detailEnd + 1] == '1'});
        at = end + 1;
    }
    return record;
}

}  // namespace faults

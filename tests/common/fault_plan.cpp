/*
 * Keeps the armed fault, the call counts and the event record of one process, and sends that
 * record from a run to its parent. A fake asks Strikes and reports through Log; Finish encodes the
 * events and writes them to the report descriptor, and Decode turns the bytes back into events.
 */
#include "fault_plan.h"

#include <unistd.h>

#include <cstdlib>
#include <map>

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

}  // namespace

void Arm(const Fault& fault) {
    armed = fault;
    counts.clear();
}

bool Strikes(const char* site) {
    // The increment comes first so that calls of every site are counted; counts start at 1, so an
    // armed call of 0 never matches.
    return ++counts[site] == armed.call && armed.site == site;
}

const std::string& ArmedManner() {
    return armed.how;
}

void Log(const char* site, std::string detail, bool failed) {
    events.push_back({site, std::move(detail), failed});
    if (InRun() && events.size() > kRunawayCalls) {
        // Finish recognises a runaway by this last event and picks the exit status from it.
        events.push_back({"runaway", "", false});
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
}

void Finish() {
    if (!InRun())
        std::abort();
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

// The record of the platform calls the fakes answer, and the fault counter
// they ask before each answer: the armed fault names a call site (the platform
// call and which of its calls, counted from 1) and the manner of its failure.
// With nothing armed no call fails. A process that a run forks counts and
// records its calls as part of the run: a site's second call may be the one
// the second child makes.
#pragma once

#include <string>
#include <vector>

namespace faults {

struct Fault {
    std::string site;  // the platform call, as named in os2api.h or services.h
    int call = 0;      // 0: nothing fails
    std::string how = "fail";
};

// One call as the run made it: what passed or came back, and whether it was
// the one that failed.
struct Event {
    std::string site;
    std::string detail;
    bool failed = false;
};

// Arms `fault` and starts the count of calls afresh.
void Arm(const Fault& fault);

// Counts a call of `site`; true when it is the armed call.
bool Strikes(const char* site);
// The manner in which the armed call fails.
const std::string& ArmedManner();

// Appends the call to the record; `failed` marks the one that failed.
void Log(const char* site, std::string detail, bool failed = false);
// The record so far, and a fresh one.
const std::vector<Event>& Events();
void ClearEvents();

// Whether this process is a run that RunInChild started.
bool InRun();

// Sends the record to the test that forked this run and ends the run. Also
// ends a run that makes far more calls than its script could need, with
// kRunawayStatus. Outside a run, ending the process is the test's fault: it
// aborts.
[[noreturn]] void Finish();
constexpr int kRunawayStatus = 3;
void SetReportDescriptor(int fd);

// The record as Finish sends it.
std::vector<Event> Decode(const std::string& bytes);

}  // namespace faults

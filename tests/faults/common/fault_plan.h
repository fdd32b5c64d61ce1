// Counting the platform calls a scripted run makes, and failing one of them:
// the armed fault names a call site (the platform call and which of its calls,
// counted from 1) and the manner of its failure.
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

void Arm(const Fault& fault);

// Counts a call of `site`; true when it is the armed call.
bool Strikes(const char* site);
// The manner in which the armed call fails.
const std::string& ArmedManner();

// Appends the call to the run's record; `failed` marks the one that failed.
void Log(const char* site, std::string detail, bool failed = false);

// Sends the record to the test that forked this run and ends the run. Also
// ends a run that makes far more calls than its script could need, with
// kRunawayStatus.
[[noreturn]] void Finish();
constexpr int kRunawayStatus = 3;
void SetReportDescriptor(int fd);

// The record as Finish sends it.
std::vector<Event> Decode(const std::string& bytes);

}  // namespace faults

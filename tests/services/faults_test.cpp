// Each kernel, screen and keyboard call under the services, failed alone at
// every point of the scripted run where the rotator's services make it.
#include "driver/driver.h"
#include "fake_os2.h"
#include "scenario.h"
#include "services.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using scenario::Site;

// The same kind of table one level lower: searches, output and the boot drive query appear under
// their kernel names, while the Win calls keep theirs.
const scenario::Layer kKernel = {
    {"DosFindFirst", "DosFindNext", "DosFindClose"},
    {"WinInitialize", "WinCreateMsgQueue", "WinQueryObject", "WinSetObjectData", "WinDestroyMsgQueue", "WinTerminate"},
    "DosWrite",
    "DosQuerySysInfo",
};

// The rotator's status goes to EndProcess instead of a log line, so the services' own shutdown is
// part of the run and DosExit becomes its last event.
faults::RunResult RunWith(const faults::Fault& fault) {
    return faults::RunInChild(fault, [] {
        fake::os2::Reset();
        fake::os2::Listings = {{}};
        for (const std::string& name : scenario::Pictures)
            fake::os2::Listings[0].push_back({name, 1000});
        fake::os2::Pattern = scenario::Pattern;
        scenario::StartScript();
        char name[] = "kelvane";
        char* argv[] = {name, nullptr};
        EndProcess(RunKelvane(1, argv));
    });
}

// Turns "a\nb" into "a\r\nb", the form in which the services write a line end.
std::string WithCrLf(const std::string& text) {
    std::string lines;
    for (char c : text)
        lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
}

// On the console every message is one write: a failed write loses that
// message alone, and a write that takes part of one is followed by the rest.
std::string ExpectedOutput(const faults::Fault& fault) {
    // As in the rotator's own fault test, a drive number that was never filled in shows up as '@'.
    char drive = fault.site == kKernel.bootDriveCall ? '@' : scenario::BootDriveLetter;
    std::vector<std::string> messages = scenario::Messages(drive);
    // fault.call counts from 1, so a failure of the third write drops messages[2]. This holds only
    // while each message takes exactly one write. The "partial" fault drops nothing, because the
    // rest of the text must still follow.
    if (fault.site == "DosWrite" && fault.how == "fail")
        messages.erase(messages.begin() + (fault.call - 1));
    return WithCrLf(scenario::Joined(messages));
}

// The "1 0" detail is DosExit's action, 1 for ending the whole process, followed by the result
// code.
std::vector<std::string> Problems(const faults::RunResult& run, const faults::Fault& fault) {
    std::vector<std::string> problems = scenario::Problems(run, fault, kKernel, ExpectedOutput(fault));
    if (run.trouble.empty() && (run.events.back().site != "DosExit" || run.events.back().detail != "1 0"))
        problems.push_back("did not end the process with status 0 after q");
    return problems;
}

const faults::RunResult& CleanRun() {
    static const faults::RunResult run = RunWith({});
    return run;
}

// The count of writes backs up ExpectedOutput, which maps a failed write to one message by its
// index. Only the number of messages is used here, not their text.
TEST(ServicesUnderFaults, TheCleanRunWritesEachMessageOnceAndChangesFiveTimes) {
    EXPECT_EQ(Problems(CleanRun(), {}), std::vector<std::string>{});
    EXPECT_EQ(scenario::CallsOf(CleanRun().events, "DosWrite"), int(scenario::Messages('C').size()));
    EXPECT_EQ(scenario::CallsOf(CleanRun().events, "WinSetObjectData"), 5);
}

class EveryCall : public ::testing::TestWithParam<Site> {};

// Each failing call gets a run of its own, compared with the shared clean run. Problems are
// collected first and then reported one by one.
TEST_P(EveryCall, FailingAloneIsSurvived) {
    for (const std::string& problem : scenario::ProblemsAtEveryCall(CleanRun(), GetParam(), RunWith, Problems))
        ADD_FAILURE() << problem;
}

// DosWrite is listed twice because an error and a short count call for different output: the first
// loses a message, the second must lose nothing.
INSTANTIATE_TEST_SUITE_P(
    ServicesUnderFaults, EveryCall,
    ::testing::Values(Site{"DosQuerySysInfo", "fail"}, Site{"DosGetDateTime", "fail"}, Site{"DosFindFirst", "fail"},
                      Site{"DosFindNext", "fail"}, Site{"DosFindClose", "fail"}, Site{"DosWrite", "fail"},
                      Site{"DosWrite", "partial"}, Site{"DosQueryHType", "fail"}, Site{"VioGetMode", "fail"},
                      Site{"VioGetCurPos", "fail"}, Site{"VioReadCellStr", "fail"}, Site{"VioWrtNCell", "fail"},
                      Site{"VioSetCurPos", "fail"}, Site{"KbdPeek", "fail"}, Site{"KbdCharIn", "fail"},
                      Site{"KbdGetStatus", "fail"}, Site{"KbdSetStatus", "fail"}),
    [](const ::testing::TestParamInfo<Site>& info) { return scenario::SiteName(info.param); });

}  // namespace

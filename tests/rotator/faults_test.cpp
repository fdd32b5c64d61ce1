// Each call the rotator makes to the platform, failed alone at every point
// of a scripted run where the run makes it.
#include "driver/driver.h"
#include "fake_services.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using scenario::Site;

// The test reads just bootDriveCall from this table; the rest is for scenario::Problems, which
// needs to know the names of the calls at this level.
const scenario::Layer kServices = {
    {"StartFileSearch", "ContinueFileSearch", "AllocateZeroed"},
    {"WinInitialize", "WinCreateMsgQueue", "WinQueryObject", "WinSetObjectData", "WinDestroyMsgQueue", "WinTerminate"},
    "PrintFormatted",
    "QueryBootDrive",
};

// The child resets its fakes and starts the script before running the rotator. It logs the return
// value as the "exit" event, which Problems below expects to find last.
faults::RunResult RunWith(const faults::Fault& fault) {
    return faults::RunInChild(fault, [] {
        fake::services::Reset();
        fake::services::Listings = {scenario::Pictures};
        fake::services::Pattern = scenario::Pattern;
        scenario::StartScript();
        char name[] = "kelvane";
        char* argv[] = {name, nullptr};
        faults::Log("exit", std::to_string(RunKelvane(1, argv)));
    });
}

// When the boot drive query fails, the message is expected to show '@'. That is the character
// before 'A', so it fits a drive number left at 0 where 1 stands for A.
std::vector<std::string> Problems(const faults::RunResult& run, const faults::Fault& fault) {
    char drive = fault.site == kServices.bootDriveCall ? '@' : scenario::BootDriveLetter;
    std::vector<std::string> problems = scenario::Problems(run, fault, kServices,
                                                           scenario::Joined(scenario::Messages(drive)));
    // The trouble check comes first, so a run that broke off is not judged by its last event as
    // well.
    if (run.trouble.empty() && (run.events.back().site != "exit" || run.events.back().detail != "0"))
        problems.push_back("did not end with status 0 after q");
    return problems;
}

// The fault-free run is made once, on first use, and then shared by the cases as their point of
// comparison.
const faults::RunResult& CleanRun() {
    static const faults::RunResult run = RunWith({});
    return run;
}

// Five changes and three allocations pin the script itself. If the baseline drifted, the fault
// cases would be measured against the wrong run.
TEST(RotatorUnderFaults, TheCleanRunChangesOnTimeOnSpaceAndAfterRereads) {
    EXPECT_EQ(Problems(CleanRun(), {}), std::vector<std::string>{});
    EXPECT_EQ(scenario::CallsOf(CleanRun().events, "WinSetObjectData"), 5);
    EXPECT_EQ(scenario::CallsOf(CleanRun().events, "AllocateZeroed"), 3);
}

class EveryCall : public ::testing::TestWithParam<Site> {};

// ADD_FAILURE does not stop the test, so one parameter reports the problems of all its failing
// points together.
TEST_P(EveryCall, FailingAloneIsSurvived) {
    for (const std::string& problem : scenario::ProblemsAtEveryCall(CleanRun(), GetParam(), RunWith, Problems))
        ADD_FAILURE() << problem;
}

// ReadClock is listed with four ways to go wrong, so the generated names must tell site and way
// apart: googletest refuses duplicate names in a suite.
INSTANTIATE_TEST_SUITE_P(
    RotatorUnderFaults, EveryCall,
    ::testing::Values(Site{"QueryBootDrive", "fail"}, Site{"ReadClock", "fail"}, Site{"ReadClock", "back"},
                      Site{"ReadClock", "forward"}, Site{"ReadClock", "wrap"}, Site{"StartFileSearch", "fail"},
                      Site{"ContinueFileSearch", "fail"}, Site{"AllocateZeroed", "fail"}, Site{"KeyIsWaiting", "fail"},
                      Site{"ReadOneKey", "fail"}, Site{"WinInitialize", "fail"}, Site{"WinCreateMsgQueue", "fail"},
                      Site{"WinQueryObject", "fail"}, Site{"WinSetObjectData", "fail"},
                      Site{"WinDestroyMsgQueue", "fail"}, Site{"WinTerminate", "fail"}),
    [](const ::testing::TestParamInfo<Site>& info) { return scenario::SiteName(info.param); });

}  // namespace

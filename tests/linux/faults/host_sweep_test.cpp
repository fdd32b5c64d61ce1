// Each scenario run clean, then with every host call site it reached failed
// alone, in every manner that call can fail in.
#include "host_faults.h"
#include "host_sweep.h"
#include "scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

const hostsweep::Scenario* const kScenarios[] = {&scenarios::kFiles,
                                                 &scenarios::kConsole,
                                                 &scenarios::kCommandDesktop,
                                                 &scenarios::kXfceDesktop,
                                                 &scenarios::kSwayDesktop,
                                                 &scenarios::kX11RootPlain,
                                                 &scenarios::kX11RootDecoded,
                                                 &scenarios::kHolderStarted,
                                                 &scenarios::kHolderShownInRunning,
                                                 &scenarios::kHolderTakesOver,
                                                 &scenarios::kHolderOutputAdded,
                                                 &scenarios::kHelperDesktop,
                                                 &scenarios::kHelperAfterACrash,
                                                 &scenarios::kLxqtDesktop,
                                                 &scenarios::kGnomeKeyfileDesktop};

// Each scenario's clean run, made once per test process.
const faults::RunResult& CleanRun(const hostsweep::Scenario& scenario) {
    static std::map<const hostsweep::Scenario*, faults::RunResult> runs;
    auto found = runs.find(&scenario);
    if (found == runs.end())
        found = runs.emplace(&scenario, hostsweep::Run(scenario, {})).first;
    return found->second;
}

class HostFaults : public testing::TestWithParam<const hostsweep::Scenario*> {};

TEST_P(HostFaults, TheCleanRunSucceedsAtEveryStep) {
    const faults::RunResult& clean = CleanRun(*GetParam());
    EXPECT_EQ(hostsweep::Problems(*GetParam(), clean, clean, {}), std::vector<std::string>{});
    int steps = 0;
    for (const faults::Event& event : clean.events) {
        if (event.site != "step")
            continue;
        ++steps;
        EXPECT_EQ(event.detail.find(": failed"), std::string::npos) << event.detail;
    }
    EXPECT_GT(steps, 0);
    EXPECT_FALSE(hostsweep::Sites(clean).empty());
}

TEST_P(HostFaults, EveryCallSiteFailedAloneIsSurvived) {
    int runs = 0;
    for (const std::string& problem : hostsweep::Sweep(*GetParam(), CleanRun(*GetParam()), &runs))
        ADD_FAILURE() << problem;
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostFaults, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<const hostsweep::Scenario*>& info) {
                             return std::string(info.param->name);
                         });

// Faults the sweep once found broken, each kept by name: the site is the
// nth that the clean run reached of the call, failed at its `time`th call.
struct FoundCase {
    const char* name;
    const hostsweep::Scenario* scenario;
    const char* call;
    int nth;
    int time = 1;
    const char* how = "fail";
};

const FoundCase kFoundCases[] = {
    // The file actions were used unset: a crash.
    {"UnsetFileActions", &scenarios::kCommandDesktop, "posix_spawn_file_actions_init", 1},
    // The helper was started with the console as its output.
    {"HelperOutputNotNull", &scenarios::kCommandDesktop, "posix_spawn_file_actions_addopen", 1},
    {"HelperErrorsNotNull", &scenarios::kCommandDesktop, "posix_spawn_file_actions_addopen", 3},
    {"HelperOutputNotOurPipe", &scenarios::kXfceDesktop, "posix_spawn_file_actions_adddup2", 1},
    // Without input signals the keyboard waited for one forever, spinning.
    {"NoFlagsToAddTo", &scenarios::kConsole, "fcntl", 2},
    {"NoSignalFlag", &scenarios::kConsole, "fcntl", 3},
    // KbdSetStatus told of a mode the terminal had refused.
    {"RefusedKeyboardMode", &scenarios::kConsole, "tcsetattr", 2},
    // A read that failed after input was signalled lost the signal, and the
    // keyboard spun over the input it no longer looked for.
    {"FailedReadOfSignalledInput", &scenarios::kConsole, "read", 1, 2},
    {"InterruptedReadOfSignalledInput", &scenarios::kConsole, "read", 1, 2, "interrupt"},
    // The decoding buffer, refused once, was never asked for again: every
    // picture decoded in the child failed for the rest of the process.
    {"DecodeBufferRefusedOnce", &scenarios::kX11RootDecoded, "mmap", 2},
    // A compositor slow to answer, or the holder's program missing for a
    // moment, left the change to sway's own background, under ours: a
    // change nobody saw, said done.
    {"SwaysOwnUnderOurHolder", &scenarios::kHolderShownInRunning, "poll", 1},
    {"SwaysOwnUnderOurHolderWhileTheProgramIsMissing", &scenarios::kHolderShownInRunning, "access", 1},
    // A failed wait for the new holder's word ended it after it had taken
    // over (cleared sway's own, ended the holder before): no background at
    // all. The run's first read, whether the wait is inlined or not.
    {"NewHolderEndedAfterTakingOver", &scenarios::kHolderOutputAdded, "read", 1},
    // The holder's file actions were used unset, as the helper's were.
    {"HolderFileActionsUnset", &scenarios::kHolderStarted, "posix_spawn_file_actions_init", 1},
    // A helper that could not be looked at was taken for missing, and the
    // change went to the X root, under the desktop the session names.
    {"UnreadableHelperTakenForMissing", &scenarios::kLxqtDesktop, "stat", 3},
    {"UnreadableHelperTakenForNotRunnable", &scenarios::kLxqtDesktop, "access", 1},
    // A report on standard error cut short was left so, and the next ran on
    // from it.
    {"ReportCutShort", &scenarios::kHelperAfterACrash, "write", 3, 2, "partial"},
};

std::string NthSiteOf(const faults::RunResult& run, const std::string& call, int nth) {
    for (const std::string& site : hostsweep::Sites(run))
        if (hostfaults::CallOf(site) == call && --nth == 0)
            return site;
    return "";
}

class FoundFaults : public testing::TestWithParam<FoundCase> {};

TEST_P(FoundFaults, AreSurvived) {
    const hostsweep::Scenario& scenario = *GetParam().scenario;
    const faults::RunResult& clean = CleanRun(scenario);
    std::string site = NthSiteOf(clean, GetParam().call, GetParam().nth);
    ASSERT_FALSE(site.empty()) << "the clean run never reached it";
    faults::Fault fault{site, GetParam().time, GetParam().how};
    EXPECT_EQ(hostsweep::Problems(scenario, clean, hostsweep::Run(scenario, fault), fault), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sweep, FoundFaults, testing::ValuesIn(kFoundCases),
                         [](const testing::TestParamInfo<FoundCase>& info) { return info.param.name; });

// Each change forks a decoding child of its own: the children's calls are
// the run's, and a site's calls are counted on from one child to the next,
// whatever each child's copy of the counts says. (One site may be called
// more than once in a child where the limits' setter is not inlined.)
TEST(ForkedCalls, ASitesCallsCountOnFromOneChildToTheNext) {
    const hostsweep::Scenario& scenario = scenarios::kX11RootDecoded;
    const faults::RunResult& clean = CleanRun(scenario);
    std::string site = NthSiteOf(clean, "setrlimit", 1);
    ASSERT_FALSE(site.empty()) << "the child's calls were never recorded";
    auto calls = std::count_if(clean.events.begin(), clean.events.end(),
                               [&](const faults::Event& event) { return event.site == site; });
    ASSERT_EQ(calls % 2, 0) << "one child for each of the two changes";
    int firstOfSecondChild = int(calls / 2) + 1;
    for (int call : {1, firstOfSecondChild}) {
        std::vector<bool> failed;
        for (const faults::Event& event : hostsweep::Run(scenario, {site, call, "fail"}).events)
            if (event.site == "step")
                failed.push_back(event.detail.find(": failed") != std::string::npos);
        EXPECT_EQ(failed, (std::vector<bool>{call == 1, call != 1})) << "call " << call;
    }
}

}  // namespace

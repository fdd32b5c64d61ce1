// Each scenario run clean, then with every host call site it reached failed
// alone, in every manner that call can fail in.
#include "host_sweep.h"
#include "scenarios.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Each entry becomes one instance of both tests below. Its address is also the key under which
// CleanRun keeps the result, so an entry has to be an object that lives as long as the process.
const hostsweep::Scenario* const kScenarios[] = {&scenarios::kFiles, &scenarios::kConsole,
                                                 &scenarios::kCommandDesktop, &scenarios::kXfceDesktop,
                                                 &scenarios::kSwayDesktop};

// Each scenario's clean run, made once per test process.
const faults::RunResult& CleanRun(const hostsweep::Scenario& scenario) {
    static std::map<const hostsweep::Scenario*, faults::RunResult> runs;
    auto found = runs.find(&scenario);
    // An empty fault has call 0, so nothing fails in this run. Map nodes do not move, so the
    // reference returned stays valid when later scenarios add their own runs.
    if (found == runs.end())
        found = runs.emplace(&scenario, hostsweep::Run(scenario, {})).first;
    return found->second;
}

class HostFaults : public testing::TestWithParam<const hostsweep::Scenario*> {};

TEST_P(HostFaults, TheCleanRunSucceedsAtEveryStep) {
    const faults::RunResult& clean = CleanRun(*GetParam());
    // The clean run stands in both run arguments, next to a fault that fails nothing.
    EXPECT_EQ(hostsweep::Problems(*GetParam(), clean, clean, {}), std::vector<std::string>{});
    int steps = 0;
    for (const faults::Event& event : clean.events) {
        if (event.site != "step")
            continue;
        ++steps;
        EXPECT_EQ(event.detail.find(": failed"), std::string::npos) << event.detail;
    }
    // Without these two checks a run that recorded no step would pass the loop above unexamined,
    // and the sweep would have no call site to fail.
    EXPECT_GT(steps, 0);
    EXPECT_FALSE(hostsweep::Sites(clean).empty());
}

TEST_P(HostFaults, EveryCallSiteFailedAloneIsSurvived) {
    int runs = 0;
    // ADD_FAILURE does not stop the test, so one sweep reports all the problems it returned.
    for (const std::string& problem : hostsweep::Sweep(*GetParam(), CleanRun(*GetParam()), &runs))
        ADD_FAILURE() << problem;
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostFaults, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<const hostsweep::Scenario*>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits and underscores.
                             return std::string(info.param->name);
                         });

}  // namespace

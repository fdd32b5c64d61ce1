// Scenarios that use the Linux layer for real, run once clean and then once
// with each call site they reached failed alone, each run in a child of its
// own. The rules every run must keep: it ends as runs end, the armed call
// came and failed, nothing reached standard output or error, and each step
// gives what the clean run gave, except the step that held the fault,
// which may fail instead (the call was given up on) or tell no difference
// (the call was retried), and the steps after it where the failed call was
// one made once for the whole run. Nor may a run leave behind a descriptor,
// a child process or a mapping of a file or memory file that the clean run
// did not.
#pragma once

#include "child_run.h"

#include <set>
#include <string>
#include <vector>

namespace hostsweep {

struct Scenario {
    const char* name;
    // Runs in the child, in a fresh folder of its own, with the host calls
    // failing and standard output and error caught.
    void (*body)(const std::string& folder);
    // Calls that never move fewer bytes than they could here, so a short
    // transfer is not tried on them.
    std::set<std::string> wholeTransfers = {};
    // Calls done once for the whole run, whose failure makes every later
    // step fail as well.
    std::set<std::string> onceForAll = {};
    // Whether a fault at `site` may make its step give `got` instead of the
    // clean run's `clean`; nothing but failures when not given.
    bool (*tolerates)(const std::string& site, const std::string& clean, const std::string& got) = nullptr;
    // Done in the test's own process before each run, for what must outlive
    // a run (a server the run speaks to).
    void (*prepare)() = nullptr;
};

// Records the end of one step of a scenario: "ok" and what it gave, or
// "failed" and how.
void Step(const std::string& name, bool ok, const std::string& detail = "");

faults::RunResult Run(const Scenario& scenario, const faults::Fault& fault);

// What broke the rules in `run`, against the clean run.
std::vector<std::string> Problems(const Scenario& scenario, const faults::RunResult& clean,
                                  const faults::RunResult& run, const faults::Fault& fault);

// The call sites a run reached, in the order of their first call.
std::vector<std::string> Sites(const faults::RunResult& run);

// The manners each call at a site is failed in.
std::vector<std::string> Manners(const Scenario& scenario, const std::string& site);

// Fails the first and the second call of each site of the clean run alone,
// in each of its manners; every problem found, with its fault named, and the
// number of runs.
std::vector<std::string> Sweep(const Scenario& scenario, const faults::RunResult& clean, int* runs);

}  // namespace hostsweep

// One scripted run of the program in a child process of its own, so that
// every run starts from the program-wide state a process starts with, and a
// run that crashes or hangs costs that run alone.
#pragma once

#include "fault_plan.h"

#include <functional>
#include <string>
#include <vector>

namespace faults {

struct RunResult {
    std::vector<Event> events;
    // Empty when the run ended as a run ends; else what went wrong.
    std::string trouble;
};

// `body` runs the program; the run ends when it returns or calls Finish.
RunResult RunInChild(const Fault& fault, const std::function<void()>& body);

}  // namespace faults

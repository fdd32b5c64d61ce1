// Helper programs that set a desktop's background: run away from the
// console, never through a shell, waited for a few seconds at most, and
// reaped whenever they end.
#pragma once

#include <string>
#include <vector>

// Runs `argv` (argv[0] looked up on PATH). True when it exits with status 0
// within a few seconds. One still running then is left to finish until the
// next helper is due, which ends it first, with its process group, so a hung
// setter neither holds up the next change nor piles up one process a change.
bool RunHelper(std::vector<std::string> argv);

// The same, with the helper's standard output collected into `output`
// (at most a megabyte; more counts as a failure).
bool RunHelperForOutput(std::vector<std::string> argv, std::string* output);

// Ends the helper still running past its wait, and what it started in its
// process group: the change it was making was given up, and nothing of the
// program outlives it. Safe inside a signal handler.
void EndStraggler();

// True when `program` names an executable file in a folder of PATH; else
// the reason is noted for the report of a failed change.
bool HelperIsInstalled(const char* program);

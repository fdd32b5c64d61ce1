// Helper programs that set a desktop's background: run away from the
// console, never through a shell, waited for a few seconds at most, and
// reaped whenever they end.
#pragma once

#include <string>
#include <vector>

// Runs `argv` (argv[0] looked up on PATH). True when it exits with status 0
// within a few seconds. One still running then is hung: it is ended, with its
// process group, and the call fails. Called on the change's worker, so the
// wait never holds up the rotation.
bool RunHelper(std::vector<std::string> argv);

// The same, with the helper's standard output collected into `output`
// (at most a megabyte; more counts as a failure).
bool RunHelperForOutput(std::vector<std::string> argv, std::string* output);

// Ends the helper running now, and what it started in its process group,
// as the program ends: nothing the program started outlives it. Safe inside
// a signal handler.
void EndRunningHelper();

// True when `program` names an executable file in a folder of PATH; else
// the reason is noted for the report of a failed change.
bool HelperIsInstalled(const char* program);

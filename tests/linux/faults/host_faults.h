// The Linux layer's host calls, each failing when the fault counter says so.
// A call site is one call of the layer's code, told apart by the address the
// call returns to: "read@+0x1a2b3" (addr2line -e the test binary 0x1a2b3
// names the line). Each call is recorded under its site, so a clean run
// lists every site it reached, in the processes it forked too.
#pragma once

#include <string>

namespace hostfaults {

// Puts the failing wrappers into host::calls for the rest of the process.
void FailHostCalls();

// "read" for "read@+0x1a2b3".
std::string CallOf(const std::string& site);

}  // namespace hostfaults

// Waiting on real things, always with a deadline: a test that would hang
// fails instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

// How long a test waits for anything at most; nothing should come near it.
inline constexpr auto kGenerousDeadline = std::chrono::seconds(60);

// Waits until `condition` holds; false when the deadline passes first.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kGenerousDeadline);

// Waits for child `pid` until the deadline, then kills it: its exit
// status, or -1 when it did not exit normally in time.
int WaitForExit(pid_t pid, std::chrono::milliseconds deadline = kGenerousDeadline);

// The desktop's work of a change (choosing the desktop, showing the picture)
// runs on one thread of its own, so that the rotation loop never waits for a
// desktop, its helper, its settings bus or the holder: keys are answered and
// the interval kept however they behave. The loop ignores how a change ends,
// so nothing there needs the answer at once.
#pragma once

#include <functional>

// Runs `job` on the worker as soon as the job it runs now, if any, has
// ended: a change is never cut short by the next. A job still waiting its
// turn is dropped for `job`, so only the newest waits and a slow desktop
// shows changes at its own pace. Without a thread to be had, `job` runs at
// once on the caller's.
void RunOnWorker(std::function<void()> job);

// Waits until the worker has no job running or waiting.
void AwaitWorker();

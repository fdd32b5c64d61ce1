// How a change handed to the desktop object ended, known on the worker once
// the desktop is done with it.
#pragma once

enum class ChangeOutcome {
    NoDesktop,  // no desktop there to set
    Failed,
    Shown,
};

// Waits until every change handed to the desktop object has ended; how the
// last one to run ended.
ChangeOutcome AwaitChangeOutcome();

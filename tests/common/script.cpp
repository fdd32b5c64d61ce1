/*
 * Plays one queue of clock readings and keys from the front: TakeClock pops readings and DropKey
 * pops keys, so neither kind can overtake the other. The call record lives in faults and is only
 * formatted or cleared here.
 */
#include "script.h"

#include "fault_plan.h"

namespace fake {

std::deque<Step> Script;
bool ScriptRanOut;

static LONG lastClock;

LONG TakeClock() {
    // With the steps Clock 5, Key q, Clock 9, readings give 5, then 5 again until the key is
    // dropped, then 9.
    if (ClockInFront()) {
        lastClock = Script.front().value;
        Script.pop_front();
    }
    return lastClock;
}

bool ClockInFront() {
    return !Script.empty() && !Script.front().isKey;
}

bool KeyInFront() {
    return !Script.empty() && Script.front().isKey;
}

// Call only after KeyInFront has said yes: front() on an empty deque is undefined.
int KeyAtFront() {
    return int(Script.front().value);
}

void DropKey() {
    if (KeyInFront())
        Script.pop_front();
}

std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const faults::Event& event : faults::Events())
        calls.push_back(event.detail.empty() ? event.site : event.site + " " + event.detail);
    return calls;
}

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : Calls())
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

void ClearCalls() {
    faults::ClearEvents();
}

void ResetScript() {
    Script.clear();
    ScriptRanOut = false;
    lastClock = 0;
    faults::ClearEvents();
}

}  // namespace fake

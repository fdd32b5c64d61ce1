// What the fakes play and what they record: one timeline of clock readings
// and keys that both the services' fake and the kernel's fake read, and the
// record of calls as "site detail" lines for tests that compare transcripts.
#pragma once

#include "os2api.h"

#include <deque>
#include <string>
#include <vector>

namespace fake {

// The order of events the loop meets: a key waits while it is at the front;
// a clock reading takes the value at the front, or repeats the last one when
// a key stands there.
struct Step {
    bool isKey;
    LONG value;
};
inline Step Clock(LONG seconds) {
    return {false, seconds};
}
inline Step Key(int code) {
    return {true, code};
}

extern std::deque<Step> Script;
// Set once a fake was asked for a key after the script was spent.
extern bool ScriptRanOut;

// The reading at the front, or the last one again.
LONG TakeClock();
bool ClockInFront();
bool KeyInFront();
int KeyAtFront();
void DropKey();

// Every call in order, "<site> <detail>", as the fakes recorded it.
std::vector<std::string> Calls();
std::vector<std::string> CallsStartingWith(const std::string& prefix);
void ClearCalls();

// A fresh script and record; the fakes' own Reset calls this.
void ResetScript();

}  // namespace fake

// Why the background did not change. The console's text is the program's
// own and stays as it is, so a failed change is said in the system log
// (identity "kelvane"), and on standard error when that is not a terminal
// (a user unit's journal, a redirect): each reason once, again only after
// another reason was said, and once when a change works after one said to
// fail.
// Callable from any thread; one change runs at a time.
#pragma once

#include <string>
#include <string_view>

// Where a change fails: the reason in a few words. The last noted before the
// change ends is the one said.
void NoteChangeFailure(std::string reason);

// The reason noted since the change began, taken away; empty for none. For
// a desktop that is passed over, whose reason only counts if none is found.
std::string TakeNotedFailure();

// The end of a change: shown on `desktop`, or not, for the reason noted (or
// because `desktop` did not take the picture, when none was). `desktop` is
// empty when there was none to change.
void ReportChangeEnd(bool shown, std::string_view desktop);

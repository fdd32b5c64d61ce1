// Showing a picture in the holder that keeps the background now, which
// draws it on the surfaces it has: no process to start, no new
// surfaces for the compositor to stack, no memory to map afresh.
#pragma once

enum class HolderAnswer {
    kShown,     // the compositor has it on every output
    kRefused,   // the holder cannot show it; the picture before stays
    kNoHolder,  // none answered in time (none there, gone, hung, not ours, of another version)
};

// Passes the open regular file `picture` to the holder over its socket,
// checked to be our user's, and waits a few seconds for its answer. A
// holder that does not answer in time is ended, with all it started, for a
// new one to take its place.
HolderAnswer ShowInRunningHolder(int picture);

// Whether a holder of our user's keeps a background up on this display: a
// background set beneath it would never be seen.
bool HolderRuns();

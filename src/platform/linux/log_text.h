// Text from outside (file names, environment values) made safe to write to
// a terminal or a log.
#pragma once

#include <string>
#include <string_view>

// `text` with every control character (C0, DEL and C1), every byte that is
// not part of valid UTF-8, and the backslash written as \xNN (\\ for the
// backslash), so nothing in it can move a terminal's cursor or split a log
// line; at most `limit` bytes, cut at a character's end and marked "...".
std::string SafeLogText(std::string_view text, std::size_t limit);

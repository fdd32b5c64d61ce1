// The Workplace Shell setup text that a desktop object is given.
#pragma once

#include <optional>
#include <string_view>

// The OS/2 path of a "BACKGROUND=<path>" setup text: everything after the
// keyword, to the end of the text, so that names holding blanks, commas or
// semicolons arrive whole. The keyword is matched without regard to ASCII
// case. Empty when the text is not a background setting or names no path.
std::optional<std::string_view> BackgroundPathOf(std::string_view setupText);

// Lists kept in one text: PATH's folders, XDG_CURRENT_DESKTOP's names, a
// program's lines of output.
#pragma once

#include <string_view>
#include <vector>

// The parts of `text` between its `separator`s, empty ones included: "a::b:"
// has four, "" one.
std::vector<std::string_view> SeparatedParts(std::string_view text, char separator);

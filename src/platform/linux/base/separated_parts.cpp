/*
 * Splits text into views of the caller's own characters, which must outlive them.
 */
#include "separated_parts.h"

#include <algorithm>

std::vector<std::string_view> SeparatedParts(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    // A start equal to the size still yields a part: the empty one after a trailing separator.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Letter case and separators the OS/2 way: ASCII only, so the host's locale
// never changes how names match or sort (Turkish `I`, for one).
#pragma once

#include <algorithm>
#include <string_view>

inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// OS/2 takes both slashes between the components of a path.
inline bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

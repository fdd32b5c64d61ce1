// Letter case and separators the OS/2 way: ASCII only, so the host's locale
// never changes how names match or sort (Turkish `I`, for one).
#pragma once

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

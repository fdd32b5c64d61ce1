#include "log_text.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr std::string_view kCut = "...";

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
// Overlong forms and surrogates are refused, as a terminal may read them
// otherwise than a log does.
std::size_t Utf8Length(std::string_view text) {
    auto byte = [&](std::size_t i) { return i < text.size() ? std::uint8_t(text[i]) : 0; };
    auto follows = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    std::uint8_t first = byte(0);
    if (first >= 0xC2 && first <= 0xDF)
        return follows(1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        bool second = (first == 0xE0 && byte(1) >= 0xA0) || (first == 0xED && byte(1) < 0xA0) ||
                      (first != 0xE0 && first != 0xED);
        return second && follows(1) && follows(2) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        bool second = (first == 0xF0 && byte(1) >= 0x90) || (first == 0xF4 && byte(1) < 0x90) ||
                      (first != 0xF0 && first != 0xF4);
        return second && follows(1) && follows(2) && follows(3) ? 4 : 0;
    }
    return 0;
}

// U+0080 to U+009F: C1 controls, which some terminals obey.
bool IsC1Control(std::string_view sequence) {
    return sequence.size() == 2 && std::uint8_t(sequence[0]) == 0xC2 && std::uint8_t(sequence[1]) < 0xA0;
}

std::string Escaped(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(std::uint8_t(c)));
        out += hex;
    }
    return out;
}

}  // namespace

std::string SafeLogText(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t cutAt = 0;  // the last character's end that leaves room for the mark
    for (std::size_t at = 0; at < text.size();) {
        std::uint8_t c = std::uint8_t(text[at]);
        std::size_t length = c < 0x80 ? 1 : Utf8Length(text.substr(at));
        std::string_view character = text.substr(at, length == 0 ? 1 : length);
        at += character.size();
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F || length == 0 || IsC1Control(character))
            out += Escaped(character);
        else
            out += character;
        if (out.size() + kCut.size() <= limit)
            cutAt = out.size();
    }
    if (out.size() > limit) {
        out.resize(cutAt);
        out += kCut;
    }
    return out;
}

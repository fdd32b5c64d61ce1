// Outside text made safe for a terminal or a log: nothing a terminal obeys
// comes out (no C0 or C1 control, no DEL, only valid UTF-8), within the
// limit; text with nothing to escape comes out as it went in.
#include <cstdint>
#include <string>
#include <string_view>

#include "log_text.h"
#include "require.h"

namespace {

// The length of the valid UTF-8 character at `at`, or 0.
std::size_t CharacterAt(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return at + i < text.size() ? std::uint8_t(text[at + i]) : 0; };
    std::uint8_t first = byte(0);
    std::size_t length = first < 0x80                     ? 1
                         : first >= 0xC2 && first <= 0xDF ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::size_t limit = 3 + data[0];
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string safe = SafeLogText(text, limit);
    Require(safe.size() <= limit || safe.size() == 0, "within the limit");
    for (std::size_t at = 0; at < safe.size();) {
        std::size_t length = CharacterAt(safe, at);
        Require(length != 0, "only valid UTF-8");
        std::uint8_t c = std::uint8_t(safe[at]);
        Require(c >= 0x20 && c != 0x7F, "no C0 control or DEL");
        Require(!(c == 0xC2 && std::uint8_t(safe[at + 1]) < 0xA0), "no C1 control");
        at += length;
    }
    bool plain = text.size() <= limit;
    for (char c : text)
        plain = plain && c >= 0x20 && c < 0x7F && c != '\\';
    if (plain)
        Require(safe == text, "plain text unchanged");
    return 0;
}

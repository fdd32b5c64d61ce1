/*
 * Finds the picture's path in a setup text and returns it as a view into the caller's characters,
 * so that text must outlive the result.
 */
#include "setup_text.h"

#include "base/ascii.h"

namespace {

constexpr std::string_view kBackgroundKeyword = "BACKGROUND=";

// Not strncasecmp: the host's locale must not change what the keyword is.
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    // Only the text is upper-cased, so a prefix holding small letters would never match.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(text[i]) != prefix[i])
            return false;
    return true;
}

}  // namespace

std::optional<std::string_view> BackgroundPathOf(std::string_view setupText) {
    if (!StartsWithIgnoringAsciiCase(setupText, kBackgroundKeyword))
        return std::nullopt;
    std::string_view path = setupText.substr(kBackgroundKeyword.size());
    if (path.empty())
        return std::nullopt;
    return path;
}

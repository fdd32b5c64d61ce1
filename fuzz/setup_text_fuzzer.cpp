// The desktop's setup text: a path comes back exactly when the text begins
// with the keyword in any ASCII case (as the C locale's strncasecmp sees it)
// and goes on; it is the rest of the text, in place.
#include <strings.h>

#include <cstdint>
#include <string_view>

#include "require.h"
#include "setup_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view kKeyword = "BACKGROUND=";
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool keyword = size >= kKeyword.size() && strncasecmp(text.data(), kKeyword.data(), kKeyword.size()) == 0;
    std::optional<std::string_view> path = BackgroundPathOf(text);
    Require(path.has_value() == (keyword && size > kKeyword.size()), "a path exactly after the keyword");
    if (path)
        Require(path->data() == text.data() + kKeyword.size() && path->size() == size - kKeyword.size(),
                "the path is the rest of the text");
    return 0;
}

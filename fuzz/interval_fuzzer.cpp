// The interval argument: any text gives what the C library's strtoll gives
// (the same blanks, sign and decimal digits) held to the 32-bit range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "require.h"

namespace {

std::int64_t Reference(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An argument is a C string: it ends at the first NUL, if any.
    std::string argument(reinterpret_cast<const char*>(data), size);
    Require(ConvertInterval(argument.c_str()) == Reference(argument.c_str()),
            "ConvertInterval equals strtoll held to 32 bits");
    return 0;
}

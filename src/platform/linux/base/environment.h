// The process's environment, read the same way everywhere.
#pragma once

#include <cstdlib>
#include <string_view>

// A variable's value; empty when it is not set.
inline std::string_view EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

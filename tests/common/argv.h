// The null-terminated pointer array that main and the exec calls take, over
// words that stay where they are.
#pragma once

#include <string>
#include <vector>

inline std::vector<char*> ArgvOf(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A temporary folder for fixture files, removed with everything in it.
#pragma once

#include "temporary_folder.h"

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    std::string Path(const std::string& name) const { return folder_ / name; }
    // Writes `bytes` to `name` and gives back its full path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return folder_.AddBytes(name, bytes);
    }

private:
    TemporaryFolder folder_{"picture-test"};
};

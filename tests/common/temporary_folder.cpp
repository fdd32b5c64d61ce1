/*
 * Keeps one test's files in a folder of its own: mkdtemp makes it, the adding methods put files
 * and folders below it, and the destructor removes the tree.
 */
#include "temporary_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TemporaryFolder::TemporaryFolder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place, so the pattern itself becomes the folder's name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::AddFile(const std::string& relative, const std::string& bytes, unsigned mode) const {
    WriteFile(*this / relative, bytes, mode);
    return *this / relative;
}

std::string TemporaryFolder::AddBytes(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    return AddFile(relative, std::string(bytes.begin(), bytes.end()));
}

void TemporaryFolder::AddFolder(const std::string& relative) const {
    std::filesystem::create_directories(*this / relative);
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The unnamed stream closes at the end of this statement, before the mode is set; chmod then
    // asks for the mode as given, whatever the umask.
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body, 0700);
}

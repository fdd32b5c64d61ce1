// A fresh folder under the temporary folder, for one test's real files, and
// removed with everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TemporaryFolder {
public:
    // `stem` begins the folder's name, so that one left behind shows whose it was.
    explicit TemporaryFolder(const std::string& stem = "kelvane");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes `bytes` to `relative`, making the folders on the way, and gives
    // back its full path.
    std::string AddFile(const std::string& relative, const std::string& bytes = "", unsigned mode = 0644) const;
    std::string AddBytes(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
    void AddFolder(const std::string& relative) const;

private:
    std::string path_;
};

// Writes `bytes` to `path`, making the folders on the way, with the mode given.
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// The whole contents of `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes a shell script of `body` to `path`, which only its owner may run.
void WriteScript(const std::string& path, const std::string& body);

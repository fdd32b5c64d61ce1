// A temporary drive C: whose desktop is a command that records every picture
// it is given, and the real program in a pseudo-terminal on it.
#pragma once

#include "temporary_folder.h"
#include "terminal.h"

#include <chrono>
#include <string>
#include <vector>

class TemporaryDrive {
public:
    TemporaryDrive();
    std::string root() const { return folder_.path(); }
    std::string bitmaps() const { return root() + "/OS2/BITMAP"; }
    void AddPicture(const std::string& name) const;
    void RemovePicture(const std::string& name) const;
    // The host paths the desktop command received, in order.
    std::vector<std::string> Changes() const;
    // The setting that makes the recorder the desktop.
    std::string DesktopCommand() const;

private:
    TemporaryFolder folder_{"kelvane-e2e"};
};

class ProgramOnDrive : public ProgramInTerminal {
public:
    // Runs kelvane with `arguments` in the drive's root; `extraEnvironment`
    // entries are NAME=VALUE.
    ProgramOnDrive(const TemporaryDrive& drive, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extraEnvironment = {}, const std::string& stdoutFile = "");

    // Waits until the drive has recorded at least `count` changes.
    bool WaitForChanges(std::size_t count, std::chrono::seconds deadline = std::chrono::seconds(20));

private:
    const TemporaryDrive& drive_;
};

/*
 * Runs a program against a temporary folder that serves as both its home and its drive C. In place
 * of a real desktop command it gets a script that logs each call, and the tests read or poll that
 * log to learn which changes were made.
 */
#include "drive.h"

#include <filesystem>
#include <fstream>

using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> EnvironmentOn(const TemporaryDrive& drive, const std::vector<std::string>& extra) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + drive.root(), "TERM=xterm",
                                            "OS2_DRIVE_C=" + drive.root(),
                                            "OS2_DESKTOP_COMMAND=" + drive.DesktopCommand()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

}  // namespace

TemporaryDrive::TemporaryDrive() {
    folder_.AddFolder("OS2/BITMAP");
    // The log lies beside the script, as $0.log. Each argument ends in a zero byte, so paths with
    // spaces or newlines stay whole.
    folder_.AddFile("record", "#!/bin/sh\nprintf '%s\\0' \"$1\" >> \"$0.log\"\n", 0755);
}

void TemporaryDrive::AddPicture(const std::string& name) const {
    std::ofstream(bitmaps() + "/" + name) << "BM";
}

void TemporaryDrive::RemovePicture(const std::string& name) const {
    std::filesystem::remove(bitmaps() + "/" + name);
}

// Keeps call order and repeats; a log not yet written gives an empty list.
std::vector<std::string> TemporaryDrive::Changes() const {
    std::ifstream log(root() + "/record.log");
    std::vector<std::string> changes;
    for (std::string path; std::getline(log, path, '\0');)
        changes.push_back(path);
    return changes;
}

std::string TemporaryDrive::DesktopCommand() const {
    return root() + "/record";
}

ProgramOnDrive::ProgramOnDrive(const TemporaryDrive& drive, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& extraEnvironment, const std::string& stdoutFile)
    : ProgramInTerminal(arguments, EnvironmentOn(drive, extraEnvironment), {drive.root(), stdoutFile, ""}),
      drive_(drive) {}

// `count` is the total since the drive was made, not since this call. The log is read before the
// clock, so even a zero deadline gets one look.
bool ProgramOnDrive::WaitForChanges(std::size_t count, std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    while (drive_.Changes().size() < count) {
        if (Clock::now() > end)
            return false;
        Drain(10);
    }
    return true;
}

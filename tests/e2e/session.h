// The real kelvane binary in a pseudo-terminal, on a temporary drive C:
// whose desktop is a command that records every picture it is given.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

class TemporaryDrive {
  public:
    TemporaryDrive();
    ~TemporaryDrive();
    std::string root() const { return root_; }
    std::string bitmaps() const { return root_ + "/OS2/BITMAP"; }
    void AddPicture(const std::string& name) const;
    void RemovePicture(const std::string& name) const;
    // The host paths the desktop command received, in order.
    std::vector<std::string> Changes() const;
    // The setting that makes the recorder the desktop.
    std::string DesktopCommand() const;

  private:
    std::string root_;
};

class Session {
  public:
    // Runs kelvane with `arguments` on `drive`; `extraEnvironment` entries are NAME=VALUE.
    Session(const TemporaryDrive& drive, std::vector<std::string> arguments,
            std::vector<std::string> extraEnvironment = {}, const std::string& stdoutFile = "");
    ~Session();

    void Type(const std::string& bytes);
    // Waits until the screen shows `text` (carriage returns dropped); false on the deadline.
    bool WaitForText(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(20));
    // Waits until the program has taken the keyboard (echo off), so keys typed
    // from then on reach it.
    bool WaitForKeyboard(std::chrono::seconds deadline = std::chrono::seconds(20));
    // Waits until the drive has recorded at least `count` changes.
    bool WaitForChanges(std::size_t count, std::chrono::seconds deadline = std::chrono::seconds(20));
    // The wait status once the program has ended; -1 if it outlives the deadline.
    int WaitForExit(std::chrono::seconds deadline = std::chrono::seconds(20));
    void Signal(int signal);

    // What the terminal has shown so far, carriage returns kept.
    const std::string& Screen() const { return screen_; }
    // The terminal's settings as they are now, and as they were before the program ran.
    termios Settings() const;
    const termios& SettingsBefore() const { return before_; }

  private:
    void Drain(int timeoutMs);

    const TemporaryDrive& drive_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
    termios before_{};
    bool exited_ = false;
    int status_ = -1;
};

bool SameTerminalSettings(const termios& a, const termios& b);

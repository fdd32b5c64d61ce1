// sway's IPC: commands over the Unix socket that SWAYSOCK names, in sway's
// binary framing ("i3-ipc", payload length, message type, payload). Other
// wlroots compositors speak it too. Where SWAYSOCK names a socket that is
// gone, as it does once sway has been restarted under a session that goes
// on, the sway that serves the session's Wayland display is asked instead:
// sway names its socket after its user and process, "sway-ipc.UID.PID.sock"
// in the runtime folder, and that process is the one at the other end of
// the display's socket.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

// True when the socket takes a connection.
bool SwayIpcAnswers();

// Runs `command` (sway's command syntax) as one RUN_COMMAND message. True
// when the compositor answers within a few seconds that it succeeded.
bool RunSwayCommand(std::string_view command);

// A connection that hears sway's events, for a program that runs beside
// sway for as long as sway does, and runs its commands on the same
// connection.
class SwayEvents {
public:
    // Event types, without the bit that marks an event.
    static constexpr std::uint32_t kWorkspace = 0;
    static constexpr std::uint32_t kOutput = 1;

    // Connects and subscribes to each of `names` (sway's event names, as in
    // "workspace") alone, since a sway that lacks one of them refuses the
    // whole list; closed when sway takes none.
    explicit SwayEvents(std::initializer_list<std::string_view> names);

    bool IsOpen() const { return fd_.Valid(); }
    // Readable when an event waits; -1 once closed.
    int fd() const { return fd_.Get(); }

    struct Event {
        std::uint32_t type = 0;
        std::string payload;
    };
    // Reads the next event, waiting a few seconds at most for the whole of
    // it. False, and the connection closed, when none comes whole.
    bool Read(Event* event);
    // Runs `command` here: the events that come before its reply are passed
    // over, most of them its own doing. False when it fails; the connection
    // is closed when it breaks.
    bool Run(std::string_view command);

private:
    bool AwaitReply(std::uint32_t type, std::string* payload);

    UniqueFd fd_;
};

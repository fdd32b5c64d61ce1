#include "holder/sway_watch.h"

#include <poll.h>

#include <algorithm>
#include <string_view>

#include "base/host_calls.h"

namespace holder {

namespace {

constexpr std::string_view kClear = "output * bg /dev/null fill";

// sway's reload comes as a workspace event, {"change": "reload", ...}, its
// output commands and new outputs as output events.
bool MayRestartSwaybg(const SwayEvents::Event& event) {
    if (event.type == SwayEvents::kOutput)
        return true;
    if (event.type != SwayEvents::kWorkspace)
        return false;
    std::string start = event.payload.substr(0, 64);
    std::erase_if(start, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    return start.starts_with(R"({"change":"reload")");
}

bool Waiting(int fd) {
    pollfd ready = {fd, POLLIN, 0};
    return host::calls.poll(&ready, 1, 0) > 0;
}

}  // namespace

SwayWatch::SwayWatch() : events_({"workspace", "output"}) {}

// The watch's own command; its output event comes before its reply and is
// passed over, so that clearing does not call for clearing again.
void SwayWatch::Clear() {
    if (events_.IsOpen())
        events_.Run(kClear);
    else if (SwayIpcAnswers())
        RunSwayCommand(kClear);
}

// Everything waiting is read first: a reload brings several events, and one
// clearing answers them all.
void SwayWatch::Heard() {
    bool restarted = false;
    SwayEvents::Event event;
    do {
        if (!events_.Read(&event))
            return;
        restarted = restarted || MayRestartSwaybg(event);
    } while (Waiting(events_.fd()));
    if (restarted)
        Clear();
}

}  // namespace holder

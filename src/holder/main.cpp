// kelvane-background: Kelvane's background on a Wayland compositor that
// offers the layer shell. It shows the picture open on descriptor 4 on
// every output, ends the holder before it, says so on descriptor 3 (when
// that is a pipe) and
// then keeps the background up, after Kelvane has ended too, showing each
// picture handed to it on its socket, until the compositor goes or the
// next holder takes over; under sway it keeps sway's own background clear
// meanwhile, however often sway starts it anew.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "holder/background.h"
#include "holder/picture_calls.h"
#include "holder/succession.h"
#include "holder/sway_watch.h"
#include "wayland/holder_socket.h"
#include "wayland/holder_start.h"
#include "wayland/wayland_client.h"
#include "base/host_calls.h"
#include "base/unique_fd.h"

namespace {

using holder_start::kPictureFd;
using holder_start::kReportFd;
// Within the few seconds Kelvane waits for the word.
constexpr auto kShowTime = std::chrono::milliseconds(4500);

void ReportShown() {
    struct stat info;
    if (host::calls.fstat(kReportFd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        if (host::calls.write(kReportFd, "y", 1) < 0) {
            // Kelvane gave up waiting; the background is up all the same.
        }
        close(kReportFd);
    }
}

void Answer(const holder::Call& call, const char* answer, std::size_t length) {
    if (host::calls.send(call.caller.Get(), answer, length, MSG_NOSIGNAL) != ssize_t(length)) {
        // The caller gave up waiting; what was to be shown is up all the same.
    }
}

// True when the call is a newer holder's, to make way.
bool ServeCall(holder::Call call, holder::Background* background) {
    if (call.picture.Valid()) {
        bool shown = background->Change(std::move(call.picture), wayland::Clock::now() + kShowTime);
        char answer[] = {holder_socket::kVersion, shown ? holder_socket::kShown : holder_socket::kRefused};
        Answer(call, answer, sizeof answer);
    } else if (call.otherVersion) {
        Answer(call, &holder_socket::kVersion, 1);
    }
    return call.makeWay;
}

// Until the compositor goes or the next holder takes over.
void KeepUntilGone(holder::Background* background, holder::PictureCalls* calls, holder::SwayWatch* sway) {
    for (;;) {
        switch (background->Keep(calls->fd(), sway->fd())) {
            case holder::Background::Woken::kGone: return;
            case holder::Background::Woken::kCall:
                if (ServeCall(calls->Answer(), background))
                    return;
                break;
            case holder::Background::Woken::kWatch: sway->Heard(); break;
            case holder::Background::Woken::kMadeSurfaces: sway->Clear(); break;
        }
    }
}

// The picture Kelvane opened, as a running holder gets it over its socket.
// It stays open: a later output is drawn from this file even if its name
// has gone.
bool HandedAPicture() {
    struct stat info;
    return host::calls.fstat(kPictureFd, &info) == 0 && S_ISREG(info.st_mode);
}

// Away from the process that started us, which reaps the first one at
// once: true in the child that goes on, `status` the first one's.
bool Detached(int* status) {
    *status = 1;
    if (!HandedAPicture() || host::calls.chdir("/") != 0)
        return false;
    pid_t child = host::calls.fork();
    if (child > 0)
        *status = 0;
    return child == 0;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1)
        return 2;
    // A Kelvane that stopped waiting for the word has closed its end.
    signal(SIGPIPE, SIG_IGN);
    int status = 0;
    if (!Detached(&status))
        return status;
    wayland::Display display = wayland::ConnectToSession();
    if (!display)
        return 1;
    auto deadline = wayland::Clock::now() + kShowTime;
    holder::Background background(display.get(), UniqueFd(kPictureFd));
    if (!background.ShowEverywhere(deadline))
        return 1;
    // Once our surfaces are up, before the holder before goes: sway 1.7
    // keeps the older of two background surfaces on top, so swaybg started
    // with the session would hide ours, while the surfaces of the holder
    // before, older still, stay on top until then. An output plugged in
    // later is cleared again once ours has the picture there, since on 1.7
    // swaybg's surface may come first.
    holder::SwayWatch sway;
    sway.Clear();
    holder::PictureCalls calls(holder::TakeOver(deadline));
    if (calls.fd() < 0)
        return 1;
    ReportShown();
    KeepUntilGone(&background, &calls, &sway);
    // Gone at once, surfaces and all, when the next holder is up: what is
    // left to free goes with the process.
    _exit(0);
}

/*
 * Tidies up before the process ends, whether called directly or by an ending signal. Installation
 * stores each signal's earlier action in a table; the handler puts that action back and raises the
 * signal again.
 */
#include "process_end.h"

#include <cstddef>
#include <iterator>

#include "console.h"
#include "desktop/helper_process.h"
#include "signal_actions.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,
                                  SIGFPE,  SIGILL,  SIGABRT, SIGPIPE,   SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGTRAP,
                                  SIGSYS};
struct sigaction previousActions[std::size(kEndingSignals)];

void OnEndingSignal(int number) {
    TidyBeforeEnd();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (kEndingSignals[i] == number)
            sigaction(number, &previousActions[i], nullptr);
    }
    raise(number);  // delivered as soon as this handler returns
}

}  // namespace

void TidyBeforeEnd() {
    RestoreConsole();
    EndStraggler();
}

void TidyOnEndingSignals(const sigset_t& held) {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        // Saved before the handler goes in, because the signal may arrive at once and
        // OnEndingSignal then reads this entry.
        sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        if (!Ignored(previousActions[i]))
            InstallHandler(kEndingSignals[i], OnEndingSignal, held);
    }
}

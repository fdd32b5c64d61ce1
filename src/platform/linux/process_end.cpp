#include "process_end.h"

#include <cstddef>
#include <iterator>

#include "console.h"
#include "desktop/helper_process.h"
#include "signal_actions.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGSEGV, SIGBUS,
                                  SIGFPE,  SIGILL,  SIGABRT,   SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS};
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
    EndRunningHelper();
}

void TidyOnEndingSignals(const sigset_t& held) {
    // A write to a peer that went away (a server between two of its calls,
    // a closed standard output) fails instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        if (!Ignored(previousActions[i]))
            InstallHandler(kEndingSignals[i], OnEndingSignal, held);
    }
}

#include "process_end.h"

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "base/signal_actions.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT,
                                  SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS};
struct sigaction previousActions[std::size(kEndingSignals)];

// Room for every room that leaves something behind; read by the handlers,
// so a slot is filled once and never emptied.
std::atomic<EndTidy> tidies[4];
static_assert(std::atomic<EndTidy>::is_always_lock_free);

void OnEndingSignal(int number) {
    TidyBeforeEnd();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (kEndingSignals[i] == number)
            sigaction(number, &previousActions[i], nullptr);
    }
    raise(number);  // delivered as soon as this handler returns
}

// The signals from outside and the terminal's stop are held off while a
// handler tidies, so the terminal is not taken back halfway.
sigset_t HeldWhileTidying() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        sigaddset(&set, number);
    return set;
}

void TidyOnEndingSignals() {
    // A write to a peer that went away (a server between two of its calls,
    // a closed standard output) fails instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    const sigset_t held = HeldWhileTidying();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        if (!Ignored(previousActions[i]))
            InstallHandler(kEndingSignals[i], OnEndingSignal, held);
    }
}

void AddTidy(EndTidy tidy) {
    for (std::atomic<EndTidy>& slot : tidies) {
        EndTidy found = nullptr;
        if (slot.compare_exchange_strong(found, tidy) || found == tidy)
            return;
    }
    throw std::length_error("more tidies at the process's end than it has room for");
}

}  // namespace

void TidyAtEnd(EndTidy tidy) {
    AddTidy(tidy);
    static std::once_flag installed;
    std::call_once(installed, TidyOnEndingSignals);
}

void TidyBeforeEnd() {
    for (const std::atomic<EndTidy>& slot : tidies) {
        EndTidy tidy = slot.load();
        if (tidy != nullptr)
            tidy();
    }
}

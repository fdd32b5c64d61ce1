#include "fill/fill_crew.h"

#include "base/signals_held.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace fill {

// Never destroyed: its threads wait until the process ends. The one a child
// inherits is left untouched, its threads being gone and its lock in
// whatever state the fork found it.
Crew& Crew::OfThisProcess() {
    static Crew* crew = nullptr;
    static pid_t owner = 0;
    if (crew == nullptr || owner != getpid()) {
        crew = new Crew(std::clamp(int(std::thread::hardware_concurrency()), 1, 8) - 1);
        owner = getpid();
    }
    return *crew;
}

// Signals are the main thread's: the crew holds them all off. A thread the
// system refuses leaves its share to the others.
Crew::Crew(int members) {
    sigset_t all;
    sigfillset(&all);
    SignalsHeld held(all);
    for (int i = 0; i < members; ++i) {
        try {
            members_.emplace_back(&Crew::Serve, this);
        } catch (const std::system_error&) {
            break;
        }
    }
}

bool Crew::Run(int bands, const std::function<bool(int band)>& work) {
    std::unique_lock lock(mutex_);
    work_ = &work;
    bands_ = bands;
    next_ = 0;
    unfinished_ = bands;
    failed_ = false;
    ++round_;
    wake_.notify_all();
    TakeBands(lock);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    work_ = nullptr;
    return !failed_;
}

void Crew::Serve() {
    std::unique_lock lock(mutex_);
    for (unsigned seen = round_;; seen = round_) {
        wake_.wait(lock, [this, seen] { return round_ != seen; });
        TakeBands(lock);
    }
}

// A band that throws has failed; nothing may unwind out of a crew thread.
void Crew::TakeBands(std::unique_lock<std::mutex>& lock) {
    while (next_ < bands_) {
        int band = next_++;
        const std::function<bool(int)>& work = *work_;
        lock.unlock();
        bool drawn = false;
        try {
            drawn = work(band);
        } catch (...) {
        }
        lock.lock();
        failed_ = failed_ || !drawn;
        if (--unfinished_ == 0)
            done_.notify_all();
    }
}

}  // namespace fill

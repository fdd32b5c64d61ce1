// The drawing threads, kept for the process's life: starting seven threads
// for each change cost more than half a millisecond. A forked child has none
// of its parent's threads, so it gets a crew of its own the first time it
// asks.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fill {

class Crew {
public:
    // The crew of the calling process, made on the first call in it. Only
    // one thread at a time may use it.
    static Crew& OfThisProcess();

    // Runs `work` on each band from 0 to `bands` - 1, shared among the crew
    // and the caller, and returns once every one has run: true when every
    // `work` gave true.
    bool Run(int bands, const std::function<bool(int band)>& work);

private:
    explicit Crew(int members);
    void Serve();
    void TakeBands(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<bool(int)>* work_ = nullptr;
    int bands_ = 0, next_ = 0, unfinished_ = 0;
    bool failed_ = false;
    unsigned round_ = 0;
    std::vector<std::thread> members_;
};

}  // namespace fill

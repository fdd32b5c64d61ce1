#include "change_worker.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/signals_held.h"

namespace {

struct Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::function<void()>> waiting;
    bool running = false;
    bool started = false;

    void Serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return waiting.has_value(); });
            std::function<void()> job = std::move(*waiting);
            waiting.reset();
            running = true;
            lock.unlock();
            job();
            lock.lock();
            running = false;
            changed.notify_all();
        }
    }
};

// Never destroyed: the thread waits until the process ends. A child
// inherits neither the thread nor a lock it can trust, so it starts its own.
Worker& OfThisProcess() {
    static Worker* worker = nullptr;
    static pid_t owner = 0;
    if (worker == nullptr || owner != getpid()) {
        worker = new Worker;
        owner = getpid();
    }
    return *worker;
}

// Signals are the main thread's, where the ending signals tidy up. Held off
// here, a write to a peer that went away fails instead of raising SIGPIPE.
// The helpers it starts get every signal back.
bool Start(Worker& worker) {
    sigset_t all;
    sigfillset(&all);
    SignalsHeld held(all);
    try {
        std::thread(&Worker::Serve, &worker).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace

void RunOnWorker(std::function<void()> job) {
    Worker& worker = OfThisProcess();
    std::unique_lock lock(worker.mutex);
    if (!worker.started && !Start(worker)) {
        lock.unlock();
        job();
        return;
    }
    worker.started = true;
    worker.waiting = std::move(job);
    worker.changed.notify_all();
}

void AwaitWorker() {
    Worker& worker = OfThisProcess();
    std::unique_lock lock(worker.mutex);
    worker.changed.wait(lock, [&worker] { return !worker.waiting && !worker.running; });
}

// Watches a compositor's only output through wlroots' screencopy: each
// frame the compositor draws is copied once, as it is committed, with the
// commit's time, and classed as one of two pictures or anything else. Far
// finer than screenshots, which take longer than a change does.
#pragma once

#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compositor.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the commit times are

struct Frame {
    Clock::time_point shown;  // when the compositor committed it
    int kind;                 // 0 or 1 the picture of that index, 2 anything else
};

class ScreenWatcher {
public:
    ScreenWatcher(const std::string& display, const Screen pictures[2]);
    ~ScreenWatcher();
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;

    // Null while it watches; else why it does not.
    const char* error() const { return error_; }
    // The frames shown since `start`.
    std::vector<Frame> Since(Clock::time_point start);
    // The frames shown since `start`, once one of them is picture `target`
    // (or 20 s have passed).
    std::vector<Frame> Until(Clock::time_point start, int target);
    // How long after its commit time each frame's copy reached us, in ms:
    // small and never negative when the commit times are this process's
    // monotonic clock.
    struct Lag {
        double least = -1, median = -1, most = -1;
    };
    Lag Lags();

    // The protocol's callbacks, which reach only these.
    void OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void OnBuffer(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t stride);
    void OnBufferDone();
    void OnFlags(std::uint32_t flags) { yInverted_ = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT; }
    void OnReady(std::uint32_t secondsHigh, std::uint32_t secondsLow, std::uint32_t nanoseconds);
    void OnFailed();

private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        void* pixels = nullptr;
        std::size_t size = 0;
    };
    void Capture();
    bool Make(Buffer& buffer);
    int Kind(const Buffer& buffer) const;
    void Run();

    const Screen* pictures_;
    std::atomic<const char*> error_{nullptr};
    wl_display* display_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_output* output_ = nullptr;
    zwlr_screencopy_manager_v1* manager_ = nullptr;
    zwlr_screencopy_frame_v1* frame_ = nullptr;
    Buffer buffers_[2];  // one is read while the next frame is copied into the other
    int next_ = 0;
    std::uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
    bool yInverted_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Frame> frames_;
    std::vector<double> lags_;
    std::thread thread_;
};

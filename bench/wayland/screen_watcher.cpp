/*
 * Records when each new frame of a Wayland output was shown and which of two pictures it holds.
 * The constructor binds the compositor's globals and starts a thread that runs the event loop.
 * There the callbacks form a ring: a capture request brings the buffer's layout, then a copy into
 * one of two shared buffers, and the ready event requests the next capture and sorts the finished
 * frame. Callers read the results from other threads under the mutex. An error ends the loop, and
 * the destructor joins the thread before it frees what the thread uses.
 */
#include "screen_watcher.h"

#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

void Global(void* watcher, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<ScreenWatcher*>(watcher)->OnGlobal(registry, name, interface, version);
}
// Does nothing but must be there: libwayland aborts when an event arrives for which the listener
// has no function.
void GlobalRemoved(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemoved};

ScreenWatcher* Of(void* watcher) {
    return static_cast<ScreenWatcher*>(watcher);
}
// The entries follow the order of events in the protocol. Damage and dmabuf offers are not needed,
// yet they have empty functions because a null entry would abort the process.
const zwlr_screencopy_frame_v1_listener kFrame = {
    [](void* w, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
       std::uint32_t stride) { Of(w)->OnBuffer(format, width, height, stride); },
    [](void* w, zwlr_screencopy_frame_v1*, std::uint32_t flags) { Of(w)->OnFlags(flags); },
    [](void* w, zwlr_screencopy_frame_v1*, std::uint32_t high, std::uint32_t low, std::uint32_t ns) {
        Of(w)->OnReady(high, low, ns);
    },
    [](void* w, zwlr_screencopy_frame_v1*) { Of(w)->OnFailed(); },
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void* w, zwlr_screencopy_frame_v1*) { Of(w)->OnBufferDone(); },
};

// Gives -1 for an empty list.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

// Keeps a pointer to the pictures, not a copy, so both must outlive the watcher.
ScreenWatcher::ScreenWatcher(const std::string& display, const Screen pictures[2]) : pictures_(pictures) {
    display_ = wl_display_connect(display.c_str());
    if (!display_) {
        error_ = "no connection to the compositor";
        return;
    }
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kRegistry, this);
    // Returns once the compositor has handled all requests so far, so every global has been
    // announced by then and a null pointer below means it is not offered.
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    if (!shm_ || !output_ || !manager_) {
        error_ = "the compositor offers no wl_shm, wl_output or zwlr_screencopy_manager_v1 of version 3";
        return;
    }
    // Started last, when all the thread uses is in place; after an early return there is no
    // thread, only an error.
    thread_ = std::thread([this] { Run(); });
}

ScreenWatcher::~ScreenWatcher() {
    // The thread must be gone before anything is freed, as it uses the frame, the buffers and the
    // connection. It looks at the flag at least about every 50 ms while idle, so the join is
    // short. The connection closes last because the other objects belong to it.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (Buffer& buffer : buffers_)
        if (buffer.buffer) {
            wl_buffer_destroy(buffer.buffer);
            munmap(buffer.pixels, buffer.size);
        }
    if (frame_)
        zwlr_screencopy_frame_v1_destroy(frame_);
    if (manager_)
        zwlr_screencopy_manager_v1_destroy(manager_);
    if (output_)
        wl_output_destroy(output_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (display_)
        wl_display_disconnect(display_);
}

// Takes the first output announced and ignores the others. The capture manager must have version
// 3, the first to send the buffer-done event that starts each copy.
void ScreenWatcher::OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    std::string_view named = interface;
    if (named == wl_shm_interface.name)
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (named == wl_output_interface.name && !output_)
        output_ = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (named == zwlr_screencopy_manager_v1_interface.name && version >= 3)
        manager_ = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(registry, name,
                                                                             &zwlr_screencopy_manager_v1_interface, 3));
}

// Asks for the output's next frame; the buffer events answer.
void ScreenWatcher::Capture() {
    frame_ = zwlr_screencopy_manager_v1_capture_output(manager_, 0, output_);
    zwlr_screencopy_frame_v1_add_listener(frame_, &kFrame, this);
}

void ScreenWatcher::OnBuffer(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    format_ = format, width_ = width, height_ = height, stride_ = stride;
}

// A shared-memory buffer the frames offered fit in.
bool ScreenWatcher::Make(Buffer& buffer) {
    // Widened before multiplying: a 4K frame with 4 bytes a pixel has a stride of 15360, and 15360
    // x 2160 = 33177600 bytes.
    buffer.size = std::size_t(stride_) * height_;
    int fd = memfd_create("kelvane-screen-watcher", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(buffer.size)) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    buffer.pixels = mmap(nullptr, buffer.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // When mapping fails, `buffer` stays null, and the destructor then skips munmap for this
    // entry.
    if (buffer.pixels != MAP_FAILED) {
        std::memset(buffer.pixels, 0, buffer.size);  // its pages made now, not in sway's first copy
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int(buffer.size));
        buffer.buffer = wl_shm_pool_create_buffer(pool, 0, int(width_), int(height_), int(stride_), format_);
        // The pool and the descriptor can both go now: the wl_buffer keeps the pool's memory
        // alive, and the mapping does not need the descriptor.
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer.buffer != nullptr;
}

// Makes the two buffers at the first frame, then copies each frame once
// the compositor has drawn anything new since the one before: so every
// frame drawn comes once.
void ScreenWatcher::OnBufferDone() {
    // Both formats keep the colour in the low 24 bits of a 32-bit pixel, which is what Kind
    // compares. Setting the error ends the thread's loop.
    if (format_ != WL_SHM_FORMAT_XRGB8888 && format_ != WL_SHM_FORMAT_ARGB8888) {
        error_ = "frames come in a format other than XRGB8888";
        return;
    }
    for (Buffer& buffer : buffers_)
        if (!buffer.buffer && !Make(buffer)) {
            error_ = "no shared memory for the frames";
            return;
        }
    zwlr_screencopy_frame_v1_copy_with_damage(frame_, buffers_[next_].buffer);
}

void ScreenWatcher::OnReady(std::uint32_t secondsHigh, std::uint32_t secondsLow, std::uint32_t nanoseconds) {
    timespec now;
    // Read before any other work, so the lag covers the event's way here and not the comparison of
    // pixels.
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The protocol splits the seconds into two 32-bit halves: high 0 and low 5000 make 5000 s, and
    // high 1 adds 4294967296 s.
    std::chrono::nanoseconds committed = std::chrono::seconds(std::uint64_t(secondsHigh) << 32 | secondsLow) +
                                         std::chrono::nanoseconds(nanoseconds);
    std::chrono::nanoseconds arrived = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    zwlr_screencopy_frame_v1_destroy(frame_);
    const Buffer& filled = buffers_[next_];
    // The next capture is requested and flushed before the slow comparison, so the compositor can
    // answer while Kind runs. `filled` was bound before the switch and still names the finished
    // buffer.
    next_ ^= 1;
    Capture();
    wl_display_flush(display_);
    Frame frame{Clock::time_point(std::chrono::duration_cast<Clock::duration>(committed)), Kind(filled)};
    // Locked only after the comparison, so callers asking for frames do not wait for it.
    std::lock_guard lock(mutex_);
    frames_.push_back(frame);
    lags_.push_back(std::chrono::duration<double, std::milli>(arrived - committed).count());
}

// A failed frame leaves no record; the next capture uses the same buffer, as `next_` has not
// moved.
void ScreenWatcher::OnFailed() {
    zwlr_screencopy_frame_v1_destroy(frame_);
    Capture();
}

// Which picture the frame is, from a lattice of every 5th pixel of every
// 7th row: all over the frame, so that grey or half of one picture shows,
// yet quick enough (under a millisecond at 4K) that the next frame's copy
// is asked for long before the next refresh.
int ScreenWatcher::Kind(const Buffer& buffer) const {
    // Returns 0 or 1 for the first picture that matches at every point looked at, and 2 for
    // neither, which includes a frame of another size. At 4K that is 768 x 309 = 237312 of about
    // 8.3 million pixels.
    for (int kind = 0; kind < 2; ++kind) {
        const Screen& picture = pictures_[kind];
        bool same = std::uint32_t(picture.width) == width_ && std::uint32_t(picture.height) == height_;
        for (std::uint32_t y = 0; same && y < height_; y += 7) {
            // An inverted frame has its bottom row first: at a height of 1080, row 7 of the
            // picture is row 1072 of the buffer.
            std::uint32_t row = yInverted_ ? height_ - 1 - y : y;
            const auto* shown = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(buffer.pixels) +
                                                                       std::size_t(row) * stride_);
            const std::uint32_t* wanted = picture.pixels.data() + std::size_t(y) * width_;
            for (std::uint32_t x = 0; same && x < width_; x += 5)
                same = (shown[x] & 0xffffff) == wanted[x];
        }
        if (same)
            return kind;
    }
    return 2;
}

void ScreenWatcher::Run() {
    Capture();
    pollfd connection{wl_display_get_fd(display_), POLLIN, 0};
    while (!stop_ && !error_) {
        // libwayland refuses to prepare a read while events are still queued, so these are
        // dispatched first. Once prepared, a read must be either carried out or cancelled, which
        // the two branches below do.
        while (wl_display_prepare_read(display_) != 0)
            wl_display_dispatch_pending(display_);
        wl_display_flush(display_);
        // The timeout lets the loop notice a stop while the screen stays unchanged and no events
        // come.
        if (poll(&connection, 1, 50) > 0)
            wl_display_read_events(display_);
        else
            wl_display_cancel_read(display_);
        if (wl_display_dispatch_pending(display_) < 0)
            error_ = "the compositor went away";
    }
}

// Copies under the lock, so the caller's list stays valid while the thread adds more. A frame
// shown exactly at `start` is included.
std::vector<Frame> ScreenWatcher::Since(Clock::time_point start) {
    std::lock_guard lock(mutex_);
    std::vector<Frame> since;
    std::copy_if(frames_.begin(), frames_.end(), std::back_inserter(since),
                 [&](const Frame& frame) { return frame.shown >= start; });
    return since;
}

// Returns all frames since `start`, not only the target, and does so too when 20 s pass or the
// watcher fails. The caller must therefore check whether the target is among them.
std::vector<Frame> ScreenWatcher::Until(Clock::time_point start, int target) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::vector<Frame> since = Since(start);
        if (std::any_of(since.begin(), since.end(), [&](const Frame& f) { return f.kind == target; }) ||
            Clock::now() > deadline || error_)
            return since;
        // Sleeps without holding the lock, so the thread can add frames in the meantime.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Covers every frame since the watcher started, not those of one change; with none yet, it returns
// a default Lag.
ScreenWatcher::Lag ScreenWatcher::Lags() {
    std::lock_guard lock(mutex_);
    if (lags_.empty())
        return {};
    auto [least, most] = std::minmax_element(lags_.begin(), lags_.end());
    return {*least, Median(lags_), *most};
}

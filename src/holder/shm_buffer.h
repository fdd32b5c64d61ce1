// One picture's pixels in memory the compositor shares: a memory file mapped
// here and handed over as a single wl_shm buffer of 0x00RRGGBB pixels, the
// form the fill draws.
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace holder {

class ShmBuffer {
public:
    // Empty when the size is out of reason or the system gives no memory.
    ShmBuffer(wl_shm* shm, int width, int height);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    bool Valid() const { return buffer_ != nullptr; }
    std::uint32_t* pixels() const { return pixels_; }
    wl_buffer* buffer() const { return buffer_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Attached, and not yet given back by the compositor: not to be drawn
    // into.
    bool Busy() const { return busy_; }
    void Attach(wl_surface* surface);

private:
    static void OnRelease(void* data, wl_buffer*);
    static const wl_buffer_listener kListener;

    int width_, height_;
    std::uint32_t* pixels_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool busy_ = false;
};

}  // namespace holder

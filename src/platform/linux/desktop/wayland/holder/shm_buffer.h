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

private:
    int width_, height_;
    std::uint32_t* pixels_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

}  // namespace holder

/*
 * Creates anonymous shared memory, maps it for drawing and wraps the same pages in a wl_buffer for
 * the compositor. Attach marks the buffer busy and the release event clears that mark, so events
 * must be dispatched before a shown buffer can be reused. A failure along the way leaves both
 * pointers null.
 */
#include "holder/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include "base/host_calls.h"
#include "base/unique_fd.h"

namespace holder {

namespace {

// Larger than any screen made; a compositor that says more is not believed.
constexpr int kLargestSide = 16384;

std::size_t BytesOf(int width, int height) {
    // Widening before multiplying keeps the product out of int arithmetic; the largest size
    // allowed, 16384 by 16384, gives 1073741824 bytes, which still fits the int the pool takes.
    return std::size_t(width) * std::size_t(height) * 4;
}

}  // namespace

ShmBuffer::ShmBuffer(wl_shm* shm, int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return;
    UniqueFd fd(host::calls.memfd_create("kelvane-background", MFD_CLOEXEC));
    if (!fd.Valid())
        return;
    std::size_t size = BytesOf(width, height);
    void* address = MAP_FAILED;
    if (host::calls.ftruncate(fd.Get(), off_t(size)) == 0)
        address = host::calls.mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (address != MAP_FAILED) {
        pixels_ = static_cast<std::uint32_t*>(address);
        // The connection sends a copy of the descriptor.
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd.Get(), int(size));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory alive, and the mapping outlasts the descriptor closed
        // on return.
        wl_shm_pool_destroy(pool);
        // The listener holds this object's address, so the object must stay where it is while the
        // buffer lives.
        wl_buffer_add_listener(buffer_, &kListener, this);
    }
}

const wl_buffer_listener ShmBuffer::kListener = {OnRelease};

void ShmBuffer::OnRelease(void* data, wl_buffer*) {
    static_cast<ShmBuffer*>(data)->busy_ = false;
}

void ShmBuffer::Attach(wl_surface* surface) {
    wl_surface_attach(surface, buffer_, 0, 0);
    busy_ = true;
}

ShmBuffer::~ShmBuffer() {
    if (buffer_ != nullptr)
        wl_buffer_destroy(buffer_);
    if (pixels_ != nullptr)
        munmap(pixels_, BytesOf(width_, height_));
}

}  // namespace holder

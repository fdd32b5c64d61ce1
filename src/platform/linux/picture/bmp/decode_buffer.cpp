// Each decoding child is a fresh process: memory it allocates is faulted in
// and zeroed a page at a time, which for a 4K picture costs more than the
// decoding. A shared mapping made in the parent before the first fork is
// reached by every child as it is, its pages kept from one decode to the
// next; only the child's page tables are new, and they are filled in one
// call rather than a fault a page. MAP_NORESERVE keeps the parent from being
// charged for pages never touched.
#include "decode_buffer.h"

#include <sys/mman.h>

#include "base/host_calls.h"
#include "picture_limits.h"

// A refusal is asked again at the next decode: one moment short of memory
// must not cost every picture after it for the rest of the process's life.
std::uint32_t* SharedDecodeBuffer() {
    static void* buffer = nullptr;
    if (buffer == nullptr) {
        void* made = host::calls.mmap(nullptr, kMaxPictureBytes, PROT_READ | PROT_WRITE,
                                      MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        buffer = made == MAP_FAILED ? nullptr : made;
    }
    return static_cast<std::uint32_t*>(buffer);
}

std::uint32_t* DecodeBufferFor(std::size_t pixels) {
    std::uint32_t* buffer = SharedDecodeBuffer();
    // Refused, the pages are faulted in as they are written.
    if (buffer)
        host::calls.madvise(buffer, pixels * sizeof *buffer, MADV_POPULATE_WRITE);
    return buffer;
}

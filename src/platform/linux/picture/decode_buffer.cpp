// Each decoding child is a fresh process: memory it allocates is faulted in
// and zeroed a page at a time, which for a 4K picture costs more than the
// decoding. A shared mapping made in the parent before the first fork is
// reached by every child as it is, with its pages already there after the
// first decode. Children decode one at a time, so they never share it at once;
// MAP_NORESERVE keeps the parent from being charged for pages never touched.
#include "decode_buffer.h"

#include <sys/mman.h>

#include "picture_limits.h"

std::uint32_t* SharedDecodeBuffer() {
    static void* const buffer =
        mmap(nullptr, kMaxPictureBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return buffer == MAP_FAILED ? nullptr : static_cast<std::uint32_t*>(buffer);
}

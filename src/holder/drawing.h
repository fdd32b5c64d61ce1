// The picture drawn into the buffers of the outputs that need it, from the
// open file the holder was handed, each buffer filled as the X root's
// monitors are.
#pragma once

#include <vector>

#include "holder/shm_buffer.h"

namespace holder {

// Draws the picture file open as `picture` into every one of `buffers`.
// False when it cannot be shown; the buffers are then drawn in part or not
// at all.
bool DrawPicture(int picture, const std::vector<ShmBuffer*>& buffers);

}  // namespace holder

// Where every layout that is not handed out in place is decoded to.
#pragma once

#include <cstdint>

// Room for the largest picture, 0x00RRGGBB values; null if the system has
// none to give. Made once, on the first call, and kept for the process's life.
std::uint32_t* SharedDecodeBuffer();

// Where every layout that is not handed out in place is decoded to.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the largest picture, 0x00RRGGBB values; null if the system has
// none to give. Made by the first call the system gives it to, and kept for
// the process's life; one decode at a time uses it.
std::uint32_t* SharedDecodeBuffer();

// The same, with the pages of its first `pixels` values mapped in at once.
std::uint32_t* DecodeBufferFor(std::size_t pixels);

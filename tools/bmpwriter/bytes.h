// Little-endian byte output shared by the writer's parts.
#pragma once

#include <cstdint>
#include <vector>

namespace bmpwriter {

using Bytes = std::vector<std::uint8_t>;

// Only the low 16 bits are written; anything above them is dropped.
inline void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, so 0x11223344 goes out as 44 33 22 11.
inline void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// `more` must not be `out` itself.
inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace bmpwriter

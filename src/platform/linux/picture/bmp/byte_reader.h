// Little-endian fields of a byte buffer. Callers check the bounds first, with Fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline bool Fits(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    // Written without at + count, which could wrap for a huge count and seem to fit. With 10
    // bytes, at 8 and count 4, 4 <= 2 is false.
    return at <= bytes.size() && count <= bytes.size() - at;
}

inline std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Put together byte by byte, so neither the alignment of the field nor the byte order of the
    // host matters.
    return ReadU16(bytes, at) | static_cast<std::uint32_t>(ReadU16(bytes, at + 2)) << 16;
}

inline std::int32_t ReadS32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(ReadU32(bytes, at));
}

inline void WriteU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

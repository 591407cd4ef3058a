// Little-endian field access for wire and file formats.
#pragma once

#include <cstdint>
#include <span>

namespace gf {

// The byte at at is the low byte: 0x34 then 0x12 gives 0x1234.
inline std::uint16_t getLe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

inline std::uint32_t getLe32(std::span<const std::uint8_t> b, std::size_t at) {
    // Each byte is widened to 32 bits before shifting, so the top byte's shift by 24 stays
    // unsigned.
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

inline void putLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    // Writes the low byte first, at at.
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace gf

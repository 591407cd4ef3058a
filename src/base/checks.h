// The four checks used on the wire and over image regions: byte sum, the 16-bit link
// check of the programmer protocol, CRC-32 (ISO-HDLC) and TI CRC32 (CRC-32/JAMCRC).
#pragma once

#include <cstdint>
#include <span>

namespace gf::checks {

// Ranges are inclusive [start, end]. Range indices above this are refused by the byte sum
// and the link check (they return 0), as are ranges whose end lies below their start.
inline constexpr std::uint32_t kMaxRangeIndex = 0xFFFFFF;

// Every check only reads bytes that exist: the part of a range that lies past the end of
// the buffer is left out, so a wrong map can give a wrong sum but never a stray read.

// 32-bit unsigned sum of the bytes (ACC32; ACC16 is its low half).
std::uint32_t byteSum(std::span<const std::uint8_t> data, std::uint32_t start, std::uint32_t end);

// 16-bit shift-and-xor check with feedback 0x4A12, one register bit per byte.
std::uint16_t linkCheck(std::span<const std::uint8_t> data, std::uint32_t start, std::uint32_t end);

// Published CRC-32 (ISO-HDLC); "123456789" gives 0xCBF43926. Empty range (end < start): 0.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t start, std::uint32_t end);

// The CRC MSPM0 chips use for their configuration: CRC-32 without the final inversion
// (JAMCRC); "123456789" gives 0x340BC6D9. Empty range (end < start): 0xFFFFFFFF.
std::uint32_t tiCrc32(std::span<const std::uint8_t> data, std::uint32_t start, std::uint32_t end);

// Whole-buffer forms, for data that is not addressed by range.
std::uint32_t byteSum(std::span<const std::uint8_t> data);
std::uint16_t linkCheck(std::span<const std::uint8_t> data);
std::uint32_t crc32(std::span<const std::uint8_t> data);
std::uint32_t tiCrc32(std::span<const std::uint8_t> data);

}  // namespace gf::checks

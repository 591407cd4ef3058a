// The chip descriptor: the one record of the selected chip (codes, sizes, memory map,
// flags) that every request, the image and the project file read.
#pragma once

#include <cstdint>
#include <string>

namespace gf::chip {

// Chip flag bits.
inline constexpr std::uint8_t kFlagLargeMemory = 0x01;
inline constexpr std::uint8_t kFlagProtectedInfo = 0x0C;  // changing the protected segment
inline constexpr std::uint8_t kFlagFamilyA = 0x10;
inline constexpr std::uint8_t kFlagNonmainWrite = 0x60;  // MSPM0: NONMAIN erase/write
inline constexpr std::uint8_t kFlagTwoWire = 0x40;

// Option word bits.
inline constexpr std::uint16_t kOptionF461x = 0x0008;
inline constexpr std::uint16_t kOptionInfoMask = 0x0006;

inline constexpr std::uint32_t kNonmainStart = 0x41C00000;

struct ChipDescriptor {
    std::string name;
    std::uint8_t family = 0;
    std::uint8_t variant = 0;
    std::uint16_t sizeKib = 0;
    std::uint32_t mainStart = 0x1100;
    std::uint32_t mainEnd = 0xFFFF;
    std::uint8_t infoSegments = 2;  // 128-byte segments (MSPM0: NONMAIN blocks)
    std::uint32_t infoStart = 0x1000;
    std::uint32_t infoEnd = 0x10FF;
    std::uint16_t infoSize = 256;
    std::uint16_t bslStart = 0x0C00;
    std::uint16_t bslEnd = 0x0FFF;
    std::uint16_t bslSize = 0;
    std::uint8_t chipFlags = 0;
    std::uint8_t framOffset = 0;  // 256-byte units added to the main start of some FR2xx
    bool offsetFlag = false;
    std::uint16_t optionWord = 0xA504;
    bool mspm0Mode = false;
    bool driverLoadRequest = false;
    std::uint8_t subfamily = 0;  // MSPM0: 0 G/other, 1 L11 or large L13, 2 small L13, 3 C11
    std::uint32_t blankCrc = 0;

    // Address mapping and handler choice go by the family code's upper nibble.
    bool isMspm0() const { return (family & 0xF0) == 0xE0; }
};

}  // namespace gf::chip

// Family codes: the byte each catalogue series carries, that the programmer, the setup
// record and the project file know a chip family by. The rules key on these names.
#pragma once

#include <cstdint>

namespace gf::chip {

inline constexpr std::uint8_t kFamilyF1 = 0x00;     // MSP430F1xx
inline constexpr std::uint8_t kFamilyF2 = 0x10;     // MSP430F2xx, AFE2xx, G2xx
inline constexpr std::uint8_t kFamilyI2 = 0x20;     // MSP430i20xx
inline constexpr std::uint8_t kFamilyF4 = 0x30;     // MSP430F4xx
inline constexpr std::uint8_t kFamilyF4Fx = 0x40;   // MSP430FE4xx, FG4xx, FW4xx
inline constexpr std::uint8_t kFamilyF461x = 0x50;  // MSP430F461x
inline constexpr std::uint8_t kFamilyF471x = 0x60;  // MSP430F471xx
inline constexpr std::uint8_t kFamilyF51 = 0x80;    // MSP430F51xx, CC430
inline constexpr std::uint8_t kFamilyF52 = 0x83;
inline constexpr std::uint8_t kFamilyF53 = 0x85;
inline constexpr std::uint8_t kFamilyF54 = 0x87;
inline constexpr std::uint8_t kFamilyF55 = 0x89;
inline constexpr std::uint8_t kFamilyF56 = 0x8A;
inline constexpr std::uint8_t kFamilyF64 = 0x90;
inline constexpr std::uint8_t kFamilyF66 = 0x93;  // MSP430F66xx, F67xx
inline constexpr std::uint8_t kFamilyFR2 = 0xA0;  // MSP430FR2xx, FR4xx
inline constexpr std::uint8_t kFamilyFR57 = 0xB0;
inline constexpr std::uint8_t kFamilyFR58 = 0xB3;
inline constexpr std::uint8_t kFamilyFR59 = 0xB5;
inline constexpr std::uint8_t kFamilyFR6 = 0xC0;
inline constexpr std::uint8_t kFamilyMspm0 = 0xE0;
inline constexpr std::uint8_t kFamilyDrv91 = 0xFA;

// Codes share their upper nibble by core: 0x8x the 5xx flash parts, 0x9x the 6xx flash
// parts, 0xBx the FR5xx FRAM parts, 0xEx MSPM0. A rule for a group takes every code in it.
inline constexpr std::uint8_t kGroupMask = 0xF0;
inline constexpr std::uint8_t familyGroup(std::uint8_t family) {
    return family & kGroupMask;
}

// Codes below this are the 1xx/2xx/4xx cores, whose BSL sits in boot ROM.
inline constexpr std::uint8_t kFirst5xxFamily = kFamilyF51;
// The last code of the 1xx/2xx/4xx flash maps and of the 5xx/6xx flash maps.
inline constexpr std::uint8_t kLastClassicFamily = kFamilyF471x;
inline constexpr std::uint8_t kLast6xxFamily = 0x9F;

}  // namespace gf::chip

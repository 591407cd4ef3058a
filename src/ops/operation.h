// Operation codes: what a channel is running, and so which handler its next reply goes to.
#pragma once

#include <cstdint>

namespace gf::ops {

// Every code is a distinct single byte, so the byte a channel holds names the one handler its next
// reply goes to.
inline constexpr std::uint8_t OP_LOAD_SETUP = 5;
inline constexpr std::uint8_t OP_LOAD_MAIN = 7;
inline constexpr std::uint8_t OP_LOAD_DATA_FLASH = 9;
inline constexpr std::uint8_t OP_LOAD_AUX = 11;
inline constexpr std::uint8_t OP_LOAD_DRIVER = 15;
inline constexpr std::uint8_t OP_BLANK_CHECK = 19;
inline constexpr std::uint8_t OP_ERASE = 21;
inline constexpr std::uint8_t OP_PROGRAM_MAIN = 23;
inline constexpr std::uint8_t OP_VERIFY_MAIN = 25;
inline constexpr std::uint8_t OP_WRITE_CONFIG = 27;
inline constexpr std::uint8_t OP_PROGRAM_INFO = 32;
inline constexpr std::uint8_t OP_PROGRAM_BSL = 41;
inline constexpr std::uint8_t OP_READ_MAIN = 48;
inline constexpr std::uint8_t OP_READ_INFO = 51;
inline constexpr std::uint8_t OP_READ_BSL = 53;
inline constexpr std::uint8_t OP_READ_NONMAIN = 57;
inline constexpr std::uint8_t OP_READ_ADDRESS = 61;
inline constexpr std::uint8_t OP_DSSM = 67;
inline constexpr std::uint8_t OP_FW_UPGRADE = 160;
inline constexpr std::uint8_t OP_IDLE = 240;

// Watchdog ticks (50 ms each).
inline constexpr std::uint16_t kWatchdogOnReceive = 1000;
// At 50 ms a tick, these 500 ticks are 25 seconds and the 1000 of kWatchdogOnReceive are 50
// seconds.
inline constexpr std::uint16_t kWatchdogDefault = 500;

}  // namespace gf::ops

// The Linux ioctls behind a serial line: settings through termios2 (arbitrary speeds and a
// speed read-back), modem lines, low latency and the line-error counters. Kept apart from
// the serial port because <asm/termbits.h> and <termios.h> cannot share a translation unit.
#pragma once

#include <cstdint>

namespace gf::posixio::serialline {

inline constexpr std::uint32_t kBaudRate = 1'000'000;

// What a line is set to, as read back from the driver.
struct Settings {
    std::uint32_t outputSpeed = 0;
    std::uint32_t inputSpeed = 0;
    bool eightDataBits = false;
    bool twoStopBits = false;
    bool parity = false;
    bool hardwareFlow = false;
    bool softwareFlow = false;
    bool raw = false;  // no echo, no canonical input, no output or input translation
    std::uint8_t vmin = 0;
    std::uint8_t vtime = 0;
};

// Line-error counters of the driver (TIOCGICOUNT).
struct ErrorCounters {
    std::uint32_t frame = 0;
    std::uint32_t parity = 0;
    std::uint32_t overrun = 0;
    std::uint32_t brk = 0;
};

// Each returns 0 or the errno of the failing call.
int applyRaw8N2(int fd, std::uint32_t baud);  // raw, 8N2, no flow control, VMIN 1
int readSettings(int fd, Settings& settings);
int clearDtrRts(int fd);
int setLowLatency(int fd);
int flushBoth(int fd);
int flushInput(int fd);
int setExclusive(int fd, bool exclusive);
int readErrorCounters(int fd, ErrorCounters& counters);

}  // namespace gf::posixio::serialline

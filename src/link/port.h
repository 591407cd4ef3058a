// What the station needs of one serial channel. Implemented by posixio::SerialPort (a real
// device, on the window's or the command line's event loop) and by in-process loopbacks to
// virtual programmers in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/commserror.h"

namespace gf::link {

// Events of one port, always delivered on the station's thread, in the order they arose,
// and never from inside a call the station made on the port.
class PortListener {
  public:
    virtual ~PortListener() = default;
    // One block of received bytes (1..2048 from a real port); valid only during the call.
    virtual void portReceived(std::span<const std::uint8_t> block) = 0;
    // The line reported errors (frame, parity, overrun, break); flags say which.
    virtual void portLineError(std::uint32_t flags) = 0;
    // The device is gone or failed; reported once, after which the port watches nothing.
    virtual void portHungUp() = 0;
};

// Line error flags carried by portLineError.
inline constexpr std::uint32_t kLineErrorFrame = 0x01;
inline constexpr std::uint32_t kLineErrorParity = 0x02;
inline constexpr std::uint32_t kLineErrorOverrun = 0x04;
inline constexpr std::uint32_t kLineErrorBreak = 0x08;

class Port {
  public:
    virtual ~Port() = default;
    // Opens the named device with the fixed line settings; throws ECommsError (already
    // open, cannot be opened, not a serial device, cannot be set up). Closed on failure.
    virtual void open(const std::string& name) = 0;
    // Closes the device and drops unsent bytes; does nothing when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Queues a copy of the bytes and returns at once; false when the port is closed or the
    // block is empty (nothing is sent then). The caller's buffer may be reused at once.
    virtual bool writeBlock(std::span<const std::uint8_t> bytes) = 0;
    // The line speed the device runs at after open (a driver may clamp what it was asked).
    virtual std::uint32_t lineSpeed() const { return kLineSpeed; }

    static constexpr std::uint32_t kLineSpeed = 1'000'000;
};

// Makes the port of one channel; its events go to `listener`.
class PortFactory {
  public:
    virtual ~PortFactory() = default;
    virtual std::unique_ptr<Port> create(int channel, PortListener& listener) = 0;
};

}  // namespace gf::link

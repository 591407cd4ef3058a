// Building requests in a channel's packet buffer and sending them framed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/port.h"

namespace gf::link {

inline constexpr std::uint8_t CMD_RESET = 0x8A;

// Room for the framed form of a full packet buffer with every byte escaped.
inline constexpr std::size_t kFramedBufferSize = 2 * 8192 + 7;

// CMD_RESET: header bytes 1..5 are "REST" and 0xA8, two zero payload bytes. Returns the
// packet length without its link check.
std::size_t buildReset(std::span<std::uint8_t> packet);

// The common send step: stores the link check after the payload, frames the packet into
// `framed` and queues the frame on the port. False when nothing was sent.
bool sendRequest(Port& port, std::span<std::uint8_t> packet, std::span<std::uint8_t> framed);

}  // namespace gf::link

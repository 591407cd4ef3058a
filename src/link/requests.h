// Building requests in a channel's packet buffer and sending them framed. The builders know
// the wire layout only; callers gather the values (chip, options, checksums, image).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/random.h"
#include "link/port.h"
#include "link/protocol.h"
#include "link/setup.h"

namespace gf::link {

// Room for the framed form of a full packet buffer with every byte escaped.
inline constexpr std::size_t kFramedBufferSize = 2 * kPacketBufferSize + 7;

// Header: opcode, argument, type code 13, family, variant, payload length. Returns the packet
// length without its link check (8 + payload).
std::size_t buildHeader(std::span<std::uint8_t> packet, std::uint8_t opcode, std::uint16_t argument,
                        Target target, std::size_t payload);

// 4096 image bytes from (start rounded down to 16) + position KiB; bytes past the buffer
// read as 0xFF, so no chip map can send a read outside the image.
void imageBlock(std::span<const std::uint8_t> image, std::uint32_t start, std::uint16_t positionKib,
                std::span<std::uint8_t> out, std::size_t length = kBlockSize);

// Each builder fills the packet buffer and returns the packet length without its link check.
std::size_t buildLoadSetup(std::span<std::uint8_t> packet, const RecordValues& record,
                           const BlockValues& block, RandomSource& random);
std::size_t buildLoadDriver(std::span<std::uint8_t> packet, Target target, std::uint16_t fileLength,
                            std::span<const std::uint8_t> driver);
std::size_t buildLoadMain(std::span<std::uint8_t> packet, Target target, std::uint16_t positionKib,
                          std::span<const std::uint8_t> image, std::uint32_t mainStart);
std::size_t buildLoadAuxInfo(std::span<std::uint8_t> packet, Target target,
                             std::span<const std::uint8_t> image, std::uint32_t infoStart);
std::size_t buildLoadAuxDataFlash(std::span<std::uint8_t> packet, Target target,
                                  std::uint16_t positionKib,
                                  std::span<const std::uint8_t> dataFlash);
// CMD_EXEC with record + vector bytes (+ routine): erase, blank check, verify, write lock,
// read info.
std::size_t buildExec(std::span<std::uint8_t> packet, std::uint16_t sub, const RecordValues& record,
                      std::span<const std::uint8_t> vectors, std::span<const std::uint8_t> routine,
                      RandomSource& random);
std::size_t buildProgramMain(std::span<std::uint8_t> packet, std::uint16_t positionKib,
                             const RecordValues& record, std::span<const std::uint8_t> image,
                             std::span<const std::uint8_t> routine, RandomSource& random);
std::size_t buildProgramBsl(std::span<std::uint8_t> packet, Target target,
                            std::span<const std::uint8_t> image);
std::size_t buildRead(std::span<std::uint8_t> packet, std::uint8_t opcode,
                      std::uint16_t positionKib, const RecordValues& record,
                      std::span<const std::uint8_t> vectors, RandomSource& random);
std::size_t buildWriteInfo(std::span<std::uint8_t> packet, Target target,
                           std::span<const std::uint8_t> image, std::uint32_t infoStart);
std::size_t buildWriteNonmain(std::span<std::uint8_t> packet, const RecordValues& record,
                              std::span<const std::uint8_t> nonmain,
                              std::span<const std::uint8_t> routine, RandomSource& random);
std::size_t buildReadAddress(std::span<std::uint8_t> packet, const RecordValues& record,
                             std::uint32_t address, std::uint16_t count, RandomSource& random);
// sub: EXEC_RSSD_MASS_ERASE or EXEC_FACTORY_RESET.
std::size_t buildDssm(std::span<std::uint8_t> packet, std::uint16_t sub, const RecordValues& record,
                      RandomSource& random);

// CMD_RESET: header bytes 1..5 are "REST" and 0xA8, two zero payload bytes.
std::size_t buildReset(std::span<std::uint8_t> packet);

// The 192-byte command list for the debug interface sent by both DSSM requests.
std::span<const std::uint8_t, 192> dssmScript();

// The common send step: stores the link check after the payload, frames the packet into
// `framed` and queues the frame on the port. False when nothing was sent.
bool sendRequest(Port& port, std::span<std::uint8_t> packet, std::span<std::uint8_t> framed);

}  // namespace gf::link

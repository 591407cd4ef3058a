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

namespace gf::link {

// Room for the framed form of a full packet buffer with every byte escaped.
inline constexpr std::size_t kFramedBufferSize = 2 * kPacketBufferSize + 7;

// Context bytes B and C of every request header.
struct Target {
    std::uint8_t family = 0;
    std::uint8_t variant = 0;
};

// Every value of the 96-byte target setup record, as the caller gathered it.
struct RecordValues {
    std::uint8_t projectA = 0;
    std::uint8_t chipFlags = 0;
    bool offsetFlag = false;
    std::uint8_t infoSegments = 0;
    Target target;
    std::uint8_t autoDetect = 0;
    std::uint8_t chipIn = 0;
    std::uint8_t chipOut = 0;
    bool blankError = false;
    bool displayFlag = false;
    std::uint8_t subfamily = 0;
    std::uint16_t sizeKib = 0;
    std::uint16_t infoSize = 0;
    std::uint16_t projectB = 1024;
    std::uint16_t projectC = 0;
    std::uint32_t mainStart = 0;
    std::uint32_t infoStart = 0;
    std::uint8_t interfaceByte = 0;
    std::uint8_t fuseCode = 0;
    std::uint8_t infoEraseCode = 0;
    std::uint16_t optionWord = 0;
    std::uint16_t bslStart = 0;
    std::uint16_t bslEnd = 0;
    std::uint32_t mainEnd = 0;
    std::uint8_t powerUp = 0;
    std::uint8_t powerDown = 0;
    std::uint16_t mainLinkCheck = 0;
    std::uint16_t mainAcc16 = 0;
    std::uint16_t infoLinkCheck = 0;
    std::uint16_t infoAcc16 = 0;
    std::uint16_t bslLinkCheck = 0;
    std::uint16_t bslAcc16 = 0;
    std::uint16_t tckSpeed = 0;
    std::uint16_t sbwDelay = 0;
    std::uint32_t mainCrc32Ti = 0;
    std::uint32_t blankCrc = 0;
    std::uint16_t nonmainLinkCheck = 0;
    std::uint16_t nonmainAcc16 = 0;
};

// The fields of the download setup block besides the record.
struct BlockValues {
    std::uint8_t serialMode = 0;
    std::uint8_t serialLength = 4;
    std::uint16_t serialStep = 0;  // increment x connected programmers
    std::uint32_t serialAddress = 0;
    std::uint32_t serialFirst = 0;  // this channel's first number
    std::uint32_t serialHigh = 0;
    bool countLimited = false;
    std::uint32_t countLimit = 0;
    std::uint16_t displayWord1 = 0;
    std::uint16_t displayWord2 = 0;
    std::array<std::uint8_t, kVectorSize> vectors{};
    std::string chipName;
    std::string fileName;
    std::span<const std::uint8_t> nonmain;  // its first 1024 bytes travel
};

// Fills 96 bytes with the record; three of them are drawn from `random` now.
void buildRecord(std::span<std::uint8_t> out, const RecordValues& values, RandomSource& random);

// Header: opcode, argument, type code 13, family, variant, payload length. Returns the packet
// length without its link check (8 + payload).
std::size_t buildHeader(std::span<std::uint8_t> packet, std::uint8_t opcode, std::uint16_t argument,
                        Target target, std::size_t payload);

// 4096 image bytes from (start rounded down to 16) + position KiB; bytes past the buffer
// read as 0xFF, so no chip map can send a read outside the image.
void imageBlock(std::span<const std::uint8_t> image, std::uint32_t start, std::uint16_t positionKib,
                std::span<std::uint8_t> out, std::size_t length = kBlockSize);

// The setup block, unscrambled (for tests and the programmers' side).
void buildSetupBlock(std::span<std::uint8_t> out, const RecordValues& record,
                     const BlockValues& block, RandomSource& random);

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

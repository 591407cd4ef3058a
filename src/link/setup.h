// The target setup: the 96-byte record most requests carry and the 2048-byte setup block a
// download sends, as one schema. Every offset is named here, and one encoder and one
// decoder serve the station, a project's configuration block and the virtual programmer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/random.h"
#include "link/protocol.h"

namespace gf::link {

// Record offsets.
namespace record {
inline constexpr std::size_t kProjectA = 0;
inline constexpr std::size_t kChipFlags = 1;
inline constexpr std::size_t kInfoSegments = 2;
inline constexpr std::size_t kTypeCode = 3;
inline constexpr std::size_t kFamily = 4;
inline constexpr std::size_t kVariant = 5;
inline constexpr std::size_t kRandom0 = 6;
inline constexpr std::size_t kAutoDetect = 7;
inline constexpr std::size_t kRandom1 = 10;
inline constexpr std::size_t kRandom2 = 11;
inline constexpr std::size_t kChipIn = 12;
inline constexpr std::size_t kChipOut = 13;
inline constexpr std::size_t kCheckFlags = 14;  // blank error, checksum display, FRAM offset
inline constexpr std::size_t kSubfamily = 15;
inline constexpr std::size_t kSizeKib = 16;
inline constexpr std::size_t kInfoSize = 18;
inline constexpr std::size_t kProjectB = 20;
inline constexpr std::size_t kProjectC = 22;
inline constexpr std::size_t kMainStart = 24;
inline constexpr std::size_t kInfoStart = 28;
inline constexpr std::size_t kInterface = 32;
inline constexpr std::size_t kFuse = 33;
inline constexpr std::size_t kInfoErase = 34;
// The permission bits of the chip flags again (2..3 protected information, 5..6 NONMAIN).
inline constexpr std::size_t kPermissions = 35;
inline constexpr std::size_t kOptionWord = 36;
inline constexpr std::size_t kBslStart = 38;
inline constexpr std::size_t kBslEnd = 40;
inline constexpr std::size_t kMainEnd = 42;
inline constexpr std::size_t kPowerUp = 46;
inline constexpr std::size_t kPowerDown = 47;
inline constexpr std::size_t kMainLinkCheck = 48;
inline constexpr std::size_t kMainAcc16 = 50;
inline constexpr std::size_t kInfoLinkCheck = 52;
inline constexpr std::size_t kInfoAcc16 = 54;
inline constexpr std::size_t kBslLinkCheck = 56;
inline constexpr std::size_t kBslAcc16 = 58;
inline constexpr std::size_t kTckSpeed = 60;
inline constexpr std::size_t kSbwDelay = 62;
inline constexpr std::size_t kMainCrc32Ti = 64;
inline constexpr std::size_t kBlankCrc = 68;
inline constexpr std::size_t kNonmainLinkCheck = 72;
inline constexpr std::size_t kNonmainAcc16 = 74;
// The read-address request reuses two places of its record.
inline constexpr std::size_t kReadAddress = 48;
inline constexpr std::size_t kReadCount = 52;

inline constexpr std::uint8_t kBlankErrorFlag = 0x80;
inline constexpr std::uint8_t kDisplayFlag = 0x20;
inline constexpr std::uint8_t kOffsetFlag = 0x10;
inline constexpr std::uint8_t kPermissionMask = 0x6C;
}  // namespace record

// Setup block offsets.
namespace setup {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kRecord = 4;
inline constexpr std::size_t kSerialMode = 100;
inline constexpr std::size_t kSerialLength = 101;
inline constexpr std::size_t kSerialStep = 102;
inline constexpr std::size_t kSerialAddress = 104;
inline constexpr std::size_t kSerialFirst = 108;
inline constexpr std::size_t kSerialHigh = 112;
inline constexpr std::size_t kCountLimited = 116;
inline constexpr std::size_t kCountLimit = 118;
// The complement of the first 80 bytes, whose end the display words and vectors overwrite.
inline constexpr std::size_t kComplement = 132;
inline constexpr std::size_t kComplementLength = 80;
inline constexpr std::size_t kDisplayWord1 = 192;
inline constexpr std::size_t kDisplayWord2 = 194;
inline constexpr std::size_t kVectors = 196;
inline constexpr std::size_t kChipName = 240;
inline constexpr std::size_t kChipNameLength = 16;
inline constexpr std::size_t kFileName = 256;
inline constexpr std::size_t kFileNameLength = 48;
inline constexpr std::size_t kRandomFill = 304;
inline constexpr std::size_t kLinkCheck = 508;
inline constexpr std::size_t kByteSum = 510;
inline constexpr std::size_t kCopy = 512;  // bytes 0..511 again
inline constexpr std::size_t kNonmain = 1024;
inline constexpr std::size_t kNonmainLength = 1024;

inline constexpr std::uint8_t kCountLimitOn = 15;
}  // namespace setup

// Context bytes B and C of every request header.
struct Target {
    std::uint8_t family = 0;
    std::uint8_t variant = 0;
};

// Every value of the record.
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

// The fields of the setup block besides the record.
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

struct SetupValues {
    RecordValues record;
    BlockValues block;  // `nonmain` points into the block it was read from
};

// Fills 96 bytes with the record; three of them are drawn from `random` now.
void buildRecord(std::span<std::uint8_t> out, const RecordValues& values, RandomSource& random);
// The values of a record of at least 96 bytes (the random bytes aside).
RecordValues readRecord(std::span<const std::uint8_t> record);

// The setup block, unscrambled, into 2048 bytes.
void buildSetupBlock(std::span<std::uint8_t> out, const RecordValues& record,
                     const BlockValues& block, RandomSource& random);
// A block of 2048 bytes as a box checks it: signature, link check, byte sum and the copy.
bool setupBlockIntact(std::span<const std::uint8_t> block);
// The values of a block of 2048 bytes.
SetupValues readSetupBlock(std::span<const std::uint8_t> block);

}  // namespace gf::link

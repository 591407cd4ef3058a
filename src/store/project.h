// Project files (.POB): a whole job (chip, options, serial numbers, checksums and image) in
// one scrambled, checksummed byte stream. This module knows the format; the station maps
// its state to and from ProjectData.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/random.h"

namespace gf::store {

// Load results.
inline constexpr int PROJECT_OK = 0;
inline constexpr int PROJECT_BAD_MAGIC = 5;
inline constexpr int PROJECT_BAD_CFG = 10;
inline constexpr int PROJECT_BAD_MFM = 13;
inline constexpr int PROJECT_BAD_AREA = 15;
inline constexpr int PROJECT_BAD_SUM = 16;

inline constexpr const char* kProjectOpened = "Project File Open Success!";
inline constexpr const char* kProjectCorrupted = "Project File Data Has Been Corrupted!";
inline constexpr const char* kProjectNotValid = "Not Valid Orbeln Project File!";

inline constexpr std::size_t kConfigPayloadSize = 2049;
inline constexpr std::size_t kPadSize = 2150;

// Limits a header must keep before any data is read: the image, data-flash and main buffers.
inline constexpr std::uint32_t kMaxMainBytes = 0x200000;
inline constexpr std::uint32_t kMaxAreaBytes = 0x10000;
inline constexpr std::uint32_t kMaxNonmainBytes = 0x4000;  // the NONMAIN buffer

// A scrambled section of n bytes: a key before it and a new key after every 1024 bytes.
constexpr std::size_t projectSectionBytes(std::size_t n) {
    return 1 + n + n / 1024;
}
// The largest file a project can be: the fixed header and pad (2504 bytes), the setup section
// (2053), main flash at the buffer's size, the two areas at their 16-bit size fields' largest,
// the sum and the 256-byte tail. A longer file is no project and is refused unread.
inline constexpr std::size_t kMaxProjectFile = 2504 + 2053 + 3 +
                                               projectSectionBytes(kMaxMainBytes) +
                                               2 * (3 + 2 + projectSectionBytes(0xFFFF)) + 4 + 256;

struct ProjectData {
    std::string modelName;
    std::string chipName;
    std::string fileName;  // the name part, without folder
    std::uint32_t imageAcc32 = 0;
    std::uint32_t fileAcc32 = 0;
    std::uint32_t fileCrc32 = 0;
    std::uint32_t blankCrc = 0;
    std::uint32_t imageCrc32Ti = 0;
    std::int32_t countLimit = -1;
    std::uint32_t fileLow = 0;
    std::uint32_t fileHigh = 0;
    std::uint8_t flags1 = 0;
    std::uint32_t mainBytes = 0;  // main flash size in bytes
    std::uint16_t infoSize = 0;
    std::uint32_t mainStart = 0;
    std::uint32_t infoStart = 0;
    std::uint32_t bslStart = 0;
    std::uint16_t serialIncrement = 0;
    std::uint32_t serialStart = 0;
    std::uint8_t flags2 = 0;
    std::array<std::uint16_t, 8> checkWords{};
    std::vector<std::uint8_t> config;  // the setup request's payload, 2049 bytes
    std::vector<std::uint8_t> main;    // mainBytes bytes
    std::vector<std::uint8_t> info;    // the information section (L bytes)
    std::vector<std::uint8_t> bsl;     // the BSL section
};

std::vector<std::uint8_t> writeProject(const ProjectData& data, RandomSource& random);

// Reads a project. Returns the result code; the header fields are filled whatever the
// result, the sections only when the reading got that far. `reason` says what was wrong
// beyond the result code (a size no image can hold, a file that ends early).
int readProject(std::span<const std::uint8_t> file, ProjectData& data, std::string& reason);

// The memory map a project restores, as its setup record carries it.
struct ProjectMap {
    std::uint8_t family = 0;  // the target family code (MSPM0: upper nibble 0xE)
    std::uint16_t sizeKib = 0;
    std::uint8_t infoSegments = 0;  // 128-byte segments (MSPM0: NONMAIN blocks)
    std::uint16_t infoSize = 0;
    std::uint32_t mainStart = 0;
    std::uint32_t mainEnd = 0;
    std::uint32_t infoStart = 0;
    std::uint16_t bslStart = 0;
    std::uint16_t bslEnd = 0;
};

// Why a project's map cannot be applied, naming the field: a field that contradicts the
// header, the data the project carries or another field, or an area beyond the image
// buffers. Empty when the map is sound. A BSL end below its start is an empty BSL range.
std::string mapProblem(const ProjectData& data, const ProjectMap& map);

}  // namespace gf::store

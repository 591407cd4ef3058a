// Programmer firmware upgrade: the upgrade file (RZ700MSP.FWR) checked and decoded once at
// start-up, and the block-by-block transfer to a box with fresh masks for every block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.h"
#include "ops/job.h"

namespace gf::ops {

inline constexpr std::string_view kUpgradeFileName = "RZ700MSP.FWR";
inline constexpr std::uint32_t kUpgradeStart = 0x1000;
inline constexpr std::size_t kUpgradeKeyTable = 3290;
inline constexpr std::size_t kUpgradeImageAt = 3315;
inline constexpr std::size_t kUpgradeFiller = 876;
inline constexpr std::size_t kUpgradeMaxFile = 0x100000;
inline constexpr int kUpgradeMaxBlocks = 32;  // block offsets wrap at 64 KiB

struct UpgradeFile {
    bool valid = false;
    std::uint16_t endAddress = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> image;  // decoded, zero beyond the length
    std::string problem;              // why a file was not accepted
    int blockCount() const { return (endAddress - static_cast<int>(kUpgradeStart)) / 1024 + 1; }
};

// Checks and decodes an upgrade file: signature, layout, stored sum; an end address below
// 0x1000, more blocks than 64 KiB of block offsets can address, or an image that runs past
// the file are refused as well.
UpgradeFile parseUpgradeFile(std::span<const std::uint8_t> file);

// Writes a valid upgrade file for an image (random key table), for tools and tests.
std::vector<std::uint8_t> packUpgradeFile(std::span<const std::uint8_t> image,
                                          std::uint16_t endAddress, RandomSource& random);

// What a box receives of an image: three bytes of every four (the fourth travels as 0).
std::vector<std::uint8_t> transferredImage(std::span<const std::uint8_t> image, int blocks);

// CMD_FW_FINISH, the same packet for every box.
std::size_t buildFwFinish(std::span<std::uint8_t> packet);
// CMD_FW_BLOCK n of an image, masked with fresh random values.
std::size_t buildFwBlock(std::span<std::uint8_t> packet, int block,
                         std::span<const std::uint8_t> image, RandomSource& random);

class FirmwareUpgrade {
  public:
    explicit FirmwareUpgrade(Job& job);

    void setFile(UpgradeFile file) { file_ = std::move(file); }
    const UpgradeFile& file() const { return file_; }
    void invalidate() { file_.valid = false; }

    // Starts an upgrade on a channel; does nothing without a valid file.
    bool start(int channel);

  private:
    void sendBlock(int channel);

    Job& job_;
    UpgradeFile file_;
};

}  // namespace gf::ops

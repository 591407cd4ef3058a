// The MSPM0 programming driver: one file for every MSPM0 chip, read into a 16 KiB buffer,
// unscrambled and checked, and cut into the routines that some requests carry.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/protocol.h"

namespace gf::ops {

inline constexpr std::string_view kDriverFolder = "OrbelnDRVs";
inline constexpr std::string_view kDriverFile = "MSPM0LXFDRV.WDR";
inline constexpr std::size_t kDriverHeader = 64;
inline constexpr std::size_t kDriverOverhead = 104;  // the file is D + 104 bytes long

class DriverImage {
  public:
    DriverImage() { clear(); }
    void clear();

    // Loads the driver for a chip; returns the messages to show (none when all is well).
    std::vector<std::string> load(const std::filesystem::path& programFolder,
                                  std::string_view chipName);
    // Takes a file's bytes as read (tests, tools); `name` is how messages call the file.
    // A file with a routine outside the file or too long for the request that carries it is
    // refused whole: nothing stays loaded, so no request goes out short of its routine.
    std::vector<std::string> take(std::span<const std::uint8_t> file,
                                  std::string_view name = kDriverFile);

    // The routine carried by requests of an operation, or nothing.
    std::span<const std::uint8_t> routine(std::uint8_t operation) const;

    std::span<const std::uint8_t> buffer() const { return buffer_; }
    std::size_t length() const { return length_; }
    // The file read passed its integrity check and every routine fits its request. A
    // corrupted file stays in the buffer as read (the download still sends it) but is not
    // usable; a refused one leaves nothing.
    bool usable() const { return valid_; }
    bool valid() const { return usable(); }  // the name earlier callers know

  private:
    std::array<std::uint8_t, link::kDriverBufferSize> buffer_{};
    std::size_t length_ = 0;
    bool valid_ = false;
};

// Scrambling and unscrambling are the same XOR: bytes from offset 32 on, in blocks of 16,
// with the format's mask byte, the block index and the key at offsets 16..31.
void scrambleDriver(std::span<std::uint8_t> file);

// The longest routine the request of an operation has room for in the packet buffer (0 for
// an operation that carries none).
std::size_t routineRoom(std::uint8_t operation);

// A valid driver file around a data area, with routine entries (offset, length) into it:
// for tools and tests.
std::vector<std::uint8_t> makeDriverFile(std::span<const std::uint8_t> data,
                                         const std::array<std::array<std::uint16_t, 2>, 5>& entries,
                                         std::span<const std::uint8_t, 16> key);

}  // namespace gf::ops

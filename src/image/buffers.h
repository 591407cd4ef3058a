// The image: the three fixed buffers (main, NONMAIN, data flash) and the scalars that say
// what they hold. Addresses map into the buffers by the selected chip's family and map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chip/descriptor.h"

namespace gf::image {

inline constexpr std::size_t kMainSize = 0x200000;
inline constexpr std::size_t kNonmainSize = 0x4000;
inline constexpr std::size_t kDataFlashSize = 0x10000;

enum class Region { Main, Nonmain };

// A run of target addresses, both ends included.
struct AddressRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint64_t size() const { return std::uint64_t{last} - first + 1; }
    bool operator==(const AddressRange&) const = default;
};

// The parts of `ranges` that lie in none of the chip's areas (main flash, information memory
// or NONMAIN, BSL): what a file holds that no step would program. Sorted and joined.
std::vector<AddressRange> outsideChip(std::vector<AddressRange> ranges,
                                      const chip::ChipDescriptor& chip);

struct Location {
    Region region;
    std::size_t index;
};

class ImageBuffers {
  public:
    ImageBuffers();

    std::span<std::uint8_t> main() { return main_; }
    std::span<const std::uint8_t> main() const { return main_; }
    std::span<std::uint8_t> nonmain() { return nonmain_; }
    std::span<const std::uint8_t> nonmain() const { return nonmain_; }
    std::span<std::uint8_t> dataFlash() { return dataFlash_; }
    std::span<const std::uint8_t> dataFlash() const { return dataFlash_; }

    void blankMain() { std::fill(main_.begin(), main_.end(), std::uint8_t{0xFF}); }
    void blankNonmain() { std::fill(nonmain_.begin(), nonmain_.end(), std::uint8_t{0xFF}); }

    // Where a target address lives, or nothing: MSPM0 addresses outside main flash and
    // NONMAIN, and MSP430 addresses past the 2 MiB buffer, have no place.
    static std::optional<Location> locate(std::uint32_t address, const chip::ChipDescriptor& chip);
    // Stores one byte at a target address; false when it has no place.
    bool store(std::uint32_t address, std::uint8_t value, const chip::ChipDescriptor& chip);

    bool fileLoaded = false;
    bool nonmainFromFile = false;
    bool bslPresent = false;
    std::uint32_t fileLow = 0;
    std::uint32_t fileHigh = 0;
    std::uint32_t fileAcc32 = 0;
    std::uint32_t fileCrc32 = 0;
    std::string fileName;

  private:
    std::vector<std::uint8_t> main_;
    std::vector<std::uint8_t> nonmain_;
    std::vector<std::uint8_t> dataFlash_;
};

// The areas of a chip's map. An edit or a region file writes inside one of them, and every
// area its bytes lie in is checked again afterwards.
enum class Area { Main, Info, Bsl };  // Info is the NONMAIN area on MSPM0

// The target addresses of an area of the chip, kept to what its buffer holds; nothing when
// the chip has no such area (no information segments, a BSL range that ends before it starts,
// BSL memory on MSPM0).
std::optional<AddressRange> areaRange(Area area, const chip::ChipDescriptor& chip);
// The areas that share at least one address with `range`.
std::vector<Area> areasTouched(AddressRange range, const chip::ChipDescriptor& chip);

}  // namespace gf::image

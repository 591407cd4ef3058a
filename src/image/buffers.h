// The image: the three fixed buffers (main, NONMAIN, data flash) and the scalars that say
// what they hold. Addresses map into the buffers by the selected chip's family and map; that
// rule lives here alone, in areaPlace and locate, and every reader, writer, view and check asks it.
#pragma once

#include <algorithm>
#include <array>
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

inline constexpr std::size_t bufferSize(Region region) {
    return region == Region::Main ? kMainSize : kNonmainSize;
}

struct Location {
    Region region;
    std::size_t index;
};

// The areas of a chip's map. An edit or a region file writes inside one of them, and every
// area its bytes lie in is checked again afterwards.
enum class Area { Main, Info, Bsl };  // Info is the NONMAIN area on MSPM0

// Where an area of the chip lies in the buffers. MSP430 keeps its whole address space in the
// main buffer, index = address; MSPM0 maps main flash and NONMAIN each from its own start. BSL
// memory is MSP430's and sits in the main buffer at its own address. Views, writers and checks
// count in whole 16-byte lines of the buffer.
struct AreaPlace {
    Region region = Region::Main;
    std::size_t index = 0;    // buffer index of `first`; past the buffer for an area beyond it
    std::uint32_t first = 0;  // the area's first target address
    // The bytes of the area's address range that the buffer holds: 0 when the range ends
    // before it starts or starts past the buffer.
    std::size_t length = 0;
    // Whether the chip has the area: an MSP430 chip without information segments has no
    // information memory, an MSPM0 chip no BSL memory. Their ranges still name bytes, which
    // the views show and the checks read.
    bool present = true;

    // The target address that buffer index i stands for under the area's mapping.
    std::uint64_t addressOf(std::size_t i) const { return std::uint64_t{first} - index + i; }
    // The 16-byte line of the buffer that holds `first`, and the address it stands for.
    std::size_t lineIndex() const { return index - index % 16; }
    std::uint32_t lineAddress() const { return static_cast<std::uint32_t>(addressOf(lineIndex())); }
};
AreaPlace areaPlace(Area area, const chip::ChipDescriptor& chip);

// One 16-byte line of a buffer from `index`; bytes past the buffer read as erased (0xFF).
std::array<std::uint8_t, 16> lineAt(std::span<const std::uint8_t> buffer, std::size_t index);

class ImageBuffers {
  public:
    ImageBuffers();

    std::span<std::uint8_t> main() { return main_; }
    std::span<const std::uint8_t> main() const { return main_; }
    std::span<std::uint8_t> nonmain() { return nonmain_; }
    std::span<const std::uint8_t> nonmain() const { return nonmain_; }
    std::span<std::uint8_t> dataFlash() { return dataFlash_; }
    std::span<const std::uint8_t> dataFlash() const { return dataFlash_; }
    std::span<std::uint8_t> buffer(Region region) {
        return region == Region::Main ? main() : nonmain();
    }
    std::span<const std::uint8_t> buffer(Region region) const {
        return region == Region::Main ? main() : nonmain();
    }
    // The bytes of an area's address range, as far as its buffer holds them.
    std::span<const std::uint8_t> bytes(const AreaPlace& place) const {
        return place.length == 0 ? std::span<const std::uint8_t>{}
                                 : buffer(place.region).subspan(place.index, place.length);
    }

    void blankMain() { std::fill(main_.begin(), main_.end(), std::uint8_t{0xFF}); }
    void blankNonmain() { std::fill(nonmain_.begin(), nonmain_.end(), std::uint8_t{0xFF}); }

    // Where a target address lives, or nothing: MSPM0 addresses outside main flash and
    // NONMAIN, and MSP430 addresses past the 2 MiB buffer, have no place.
    static std::optional<Location> locate(std::uint32_t address, const chip::ChipDescriptor& chip);
    // Where the bytes of a run of addresses live, one after the other in one buffer: the place
    // of its first address, or nothing when an address of it has no place or the run crosses
    // from one area into another.
    static std::optional<Location> locate(AddressRange range, const chip::ChipDescriptor& chip);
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

// The target addresses of an area of the chip, kept to what its buffer holds; nothing when
// the chip has no such area (no information segments, a BSL range that ends before it starts,
// BSL memory on MSPM0).
std::optional<AddressRange> areaRange(Area area, const chip::ChipDescriptor& chip);
// The areas that share at least one address with `range`.
std::vector<Area> areasTouched(AddressRange range, const chip::ChipDescriptor& chip);

}  // namespace gf::image

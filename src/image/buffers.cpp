#include "image/buffers.h"

#include <algorithm>

namespace gf::image {

ImageBuffers::ImageBuffers()
    : main_(kMainSize, 0xFF), nonmain_(kNonmainSize, 0xFF), dataFlash_(kDataFlashSize, 0x00) {}

std::optional<Location> ImageBuffers::locate(std::uint32_t address,
                                             const chip::ChipDescriptor& chip) {
    if (!chip.isMspm0()) {
        if (address < kMainSize) {
            return Location{Region::Main, address};
        }
        return std::nullopt;
    }
    if (address >= chip.infoStart && address <= chip.infoEnd &&
        address - chip.infoStart < kNonmainSize) {
        return Location{Region::Nonmain, address - chip.infoStart};
    }
    if (address >= chip.mainStart && address <= chip.mainEnd &&
        address - chip.mainStart < kMainSize) {
        return Location{Region::Main, address - chip.mainStart};
    }
    return std::nullopt;
}

bool ImageBuffers::store(std::uint32_t address, std::uint8_t value,
                         const chip::ChipDescriptor& chip) {
    const auto where = locate(address, chip);
    if (!where) {
        return false;
    }
    (where->region == Region::Main ? main_ : nonmain_)[where->index] = value;
    return true;
}

}  // namespace gf::image

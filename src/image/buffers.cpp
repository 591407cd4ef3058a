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

std::vector<AddressRange> outsideChip(std::vector<AddressRange> ranges,
                                      const chip::ChipDescriptor& chip) {
    std::vector<AddressRange> areas{{chip.mainStart, chip.mainEnd}};
    if (chip.infoSegments > 0 && chip.infoEnd >= chip.infoStart) {
        areas.push_back({chip.infoStart, chip.infoEnd});
    }
    if (chip.bslEnd > chip.bslStart) {
        areas.push_back({chip.bslStart, chip.bslEnd});
    }
    std::sort(areas.begin(), areas.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
    std::sort(ranges.begin(), ranges.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
    std::vector<AddressRange> outside;
    const auto keep = [&outside](std::uint64_t first, std::uint64_t last) {
        if (first > last) {
            return;
        }
        if (!outside.empty() && std::uint64_t{outside.back().last} + 1 >= first) {
            outside.back().last = std::max(outside.back().last, static_cast<std::uint32_t>(last));
        } else {
            outside.push_back(
                {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
        }
    };
    for (const AddressRange& r : ranges) {
        std::uint64_t from = r.first;
        for (const AddressRange& a : areas) {
            if (from > r.last) {
                break;
            }
            if (a.last < from || a.first > r.last) {
                continue;
            }
            if (a.first > from) {
                keep(from, a.first - 1ULL);
            }
            from = std::uint64_t{a.last} + 1;
        }
        if (from <= r.last) {
            keep(from, r.last);
        }
    }
    return outside;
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

std::optional<AddressRange> areaRange(Area area, const chip::ChipDescriptor& chip) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t bufferEnd = kMainSize;  // the first address past the area's buffer
    switch (area) {
        case Area::Main:
            first = chip.mainStart;
            last = chip.mainEnd;
            bufferEnd = chip.isMspm0() ? std::uint64_t{chip.mainStart} + kMainSize : kMainSize;
            break;
        case Area::Info:
            if (chip.infoSegments == 0) {
                return std::nullopt;
            }
            first = chip.infoStart;
            last = chip.infoEnd;
            bufferEnd = chip.isMspm0() ? std::uint64_t{chip.infoStart} + kNonmainSize : kMainSize;
            break;
        case Area::Bsl:
            if (chip.isMspm0()) {
                return std::nullopt;
            }
            first = chip.bslStart;
            last = chip.bslEnd;
            break;
    }
    last = std::min(last, bufferEnd - 1);
    if (last < first) {
        return std::nullopt;
    }
    return AddressRange{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

std::vector<Area> areasTouched(AddressRange range, const chip::ChipDescriptor& chip) {
    std::vector<Area> touched;
    for (const Area area : {Area::Main, Area::Info, Area::Bsl}) {
        const auto r = areaRange(area, chip);
        if (r && r->first <= range.last && range.first <= r->last) {
            touched.push_back(area);
        }
    }
    return touched;
}

}  // namespace gf::image

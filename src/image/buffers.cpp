/*
 * Maps target addresses into the image's buffers and works out where each chip area lies, from the
 * chip descriptor alone. areaPlace is the base rule: the MSPM0 path of locate, areaRange and
 * areasTouched all build on it, and store writes through locate. On MSP430 an address is its own
 * index in the main buffer, while on MSPM0 main flash and NONMAIN are each counted from their own
 * start. outsideChip works on addresses only, clipping a file's ranges against the chip's areas.
 */
#include "image/buffers.h"

#include <algorithm>

namespace gf::image {

// Main and NONMAIN start as erased flash (0xFF), so an unloaded byte reads blank to lineAt and the
// checks; data flash starts zeroed.
ImageBuffers::ImageBuffers()
    : main_(kMainSize, 0xFF), nonmain_(kNonmainSize, 0xFF), dataFlash_(kDataFlashSize, 0x00) {}

std::optional<Location> ImageBuffers::locate(std::uint32_t address,
                                             const chip::ChipDescriptor& chip) {
    if (!chip.isMspm0()) {
        // One address space: every address the buffer reaches has its place, in an area or not.
        if (address < kMainSize) {
            return Location{Region::Main, address};
        }
        return std::nullopt;
    }
    // The NONMAIN range is mapped whatever the segment count says.
    for (const Area area : {Area::Info, Area::Main}) {
        const AreaPlace place = areaPlace(area, chip);
        // The offset is taken only after address >= first, so it cannot wrap; e.g. first 0x1000,
        // length 0x200, address 0x1010 gives offset 0x10 and index place.index + 0x10. Info is
        // tried before Main, so where both would claim an address, the NONMAIN place wins.
        if (address >= place.first && address - place.first < place.length) {
            return Location{place.region, place.index + (address - place.first)};
        }
    }
    return std::nullopt;
}

std::optional<Location> ImageBuffers::locate(AddressRange range, const chip::ChipDescriptor& chip) {
    const auto first = locate(range.first, chip);
    const auto last = locate(range.last, chip);
    // Both ends must sit in one buffer exactly as far apart as their addresses: for 0x1000..0x103F
    // the indices must differ by 0x3F, so a run that leaves its area or spans a gap between areas
    // is refused.
    if (!first || !last || last->region != first->region || last->index < first->index ||
        last->index - first->index != range.last - range.first) {
        return std::nullopt;
    }
    return first;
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
    // Areas and ranges are sorted by start so the sweep walks left to right and keep only ever has
    // to merge into the last piece kept.
    std::sort(areas.begin(), areas.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
    std::sort(ranges.begin(), ranges.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
    std::vector<AddressRange> outside;
    // Bounds are 64-bit because from can reach 0x100000000 past an area ending at 0xFFFFFFFF;
    // first > last means an empty piece. Touching or overlapping pieces merge: 0x100..0x1FF then
    // 0x200..0x2FF become 0x100..0x2FF.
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
        // from is the first address of r not yet accounted for; each area overlapping r keeps the
        // gap before it and moves from past it.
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
        // Whatever of r lies past the last overlapping area is outside too.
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
    buffer(where->region)[where->index] = value;
    return true;
}

AreaPlace areaPlace(Area area, const chip::ChipDescriptor& chip) {
    const bool mspm0 = chip.isMspm0();
    AreaPlace place;
    // e.g. MSP430 main 0x4000..0xFFFF keeps base 0, so index 0x4000 and length 0xC000; BSL keeps
    // base 0 and the main buffer on both families.
    std::uint32_t base = 0;  // the target address of buffer index 0
    std::uint32_t last = 0;
    switch (area) {
        case Area::Main:
            place.first = chip.mainStart;
            last = chip.mainEnd;
            base = mspm0 ? chip.mainStart : 0;
            break;
        case Area::Info:
            place.first = chip.infoStart;
            last = chip.infoEnd;
            place.present = chip.infoSegments > 0;
            if (mspm0) {
                place.region = Region::Nonmain;
                base = chip.infoStart;
            }
            break;
        case Area::Bsl:
            place.first = chip.bslStart;
            last = chip.bslEnd;
            place.present = !mspm0;
            break;
    }
    // An area starting at or past the buffer end gets an index past it and keeps length 0, so
    // bytes() returns an empty span for it.
    place.index = std::size_t{place.first} - base;
    const std::size_t size = bufferSize(place.region);
    // Length is the smaller of the range size and what is left of the buffer, counted in 64 bits
    // so a range ending at 0xFFFFFFFF does not wrap.
    if (last >= place.first && place.index < size) {
        place.length = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::uint64_t{last} - place.first + 1, size - place.index));
    }
    return place;
}

std::array<std::uint8_t, 16> lineAt(std::span<const std::uint8_t> buffer, std::size_t index) {
    std::array<std::uint8_t, 16> line;
    for (std::size_t k = 0; k < line.size(); ++k) {
        line[k] = index + k < buffer.size() ? buffer[index + k] : 0xFF;
    }
    return line;
}

std::optional<AddressRange> areaRange(Area area, const chip::ChipDescriptor& chip) {
    const AreaPlace place = areaPlace(area, chip);
    if (!place.present || place.length == 0) {
        return std::nullopt;
    }
    // The range ends where the buffer's copy of the area ends, not at the descriptor's end
    // address.
    return AddressRange{place.first, static_cast<std::uint32_t>(place.first + place.length - 1)};
}

std::vector<Area> areasTouched(AddressRange range, const chip::ChipDescriptor& chip) {
    std::vector<Area> touched;
    for (const Area area : {Area::Main, Area::Info, Area::Bsl}) {
        const auto r = areaRange(area, chip);
        // Inclusive ends on both sides: sharing a single address counts as touching.
        if (r && r->first <= range.last && range.first <= r->last) {
            touched.push_back(area);
        }
    }
    return touched;
}

}  // namespace gf::image

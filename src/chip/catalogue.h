// The fixed catalogue of supported chips: 28 series, each with its caption, family code
// and ordered list of chip names (389 names in all).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gf::chip {

struct Series {
    std::string_view caption;  // used exactly as written, trailing blanks included
    std::uint8_t family;
    std::span<const std::string_view> names;
};

std::span<const Series> catalogue();

struct CatalogueEntry {
    const Series* series;
    int position;  // 0-based place in the series list
    std::string_view name() const { return series->names[static_cast<std::size_t>(position)]; }
};

// The first series that lists the name, and the name's place in it.
std::optional<CatalogueEntry> findChip(std::string_view name);

// A name as people write it: any case, and a real part number for a catalogue name whose 'x'
// stands for any character (MSP430F2001 is MSP430F200x, MSPM0G3507 MSPM0G3507xx, a package
// suffix after a full name is taken off). `entry` when one chip is meant; else `candidates`
// when several are, or the nearest names when none is.
struct ChipMatch {
    std::optional<CatalogueEntry> entry;
    std::vector<std::string_view> candidates;
    std::vector<std::string_view> nearest;
};
ChipMatch matchChip(std::string_view name);
const Series* findSeries(std::string_view caption);

}  // namespace gf::chip

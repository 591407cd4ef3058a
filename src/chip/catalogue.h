// The fixed catalogue of supported chips: 28 series, each with its caption, family code
// and ordered list of chip names (389 names in all).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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
};

// The first series that lists the name, and the name's place in it.
std::optional<CatalogueEntry> findChip(std::string_view name);
const Series* findSeries(std::string_view caption);

}  // namespace gf::chip

// The rules every store hands out serial numbers by: where a reservation starts, when it is
// refused, and where the range's pointer (the next number no one was given) goes. The local
// file and the shared server apply the same rules inside their own transactions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ops/records.h"

namespace gf::records {

inline constexpr std::uint64_t kLastSerial = 0xFFFFFFFF;

struct Grant {
    std::uint32_t first = 0;
    std::uint32_t taken = 0;    // numbers taken from the range: `count`, or more for a block
    std::uint64_t pointer = 0;  // the range's pointer afterwards
};

// A reservation of `count` numbers against a range whose pointer stands at `pointer`:
// first = restart ? from : max(from, pointer). Up to `block` numbers (at least `count`) are
// taken when they fit below 0xFFFFFFFF, so a station can hand out the rest itself. Refused
// with `error` when the count numbers would pass 0xFFFFFFFF, or for a count or increment
// of 0 (a repeated number is worse than a stop).
std::optional<Grant> grant(const ops::SerialRange& range, std::uint64_t pointer, std::uint32_t from,
                           std::uint32_t count, bool restart, std::uint32_t block,
                           std::string& error);

// The pointer after a release: back to `firstUnused` only while it still stands at
// `reservedEnd`, that is when no reservation followed.
std::uint64_t released(std::uint64_t pointer, std::uint64_t reservedEnd, std::uint64_t firstUnused);

}  // namespace gf::records

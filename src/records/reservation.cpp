/*
 * Computes where a serial reservation starts, how many numbers it takes and where the range's
 * pointer moves, and where a release puts the pointer back; the local file and the server each
 * call these inside their own transaction.
 */
#include "records/reservation.h"

#include <algorithm>

namespace gf::records {

std::optional<Grant> grant(const ops::SerialRange& range, std::uint64_t pointer, std::uint32_t from,
                           std::uint32_t count, bool restart, std::uint32_t block,
                           std::string& error) {
    if (count == 0 || range.increment == 0) {
        error = "serial numbers of " + range.key + ": cannot reserve " + std::to_string(count) +
                " numbers in steps of " + std::to_string(range.increment);
        return std::nullopt;
    }
    // Example: pointer 50, from 10: first is 50; with restart, first is 10 even below the pointer.
    const std::uint64_t first = restart ? from : std::max<std::uint64_t>(from, pointer);
    const std::uint64_t step = range.increment;
    // How many numbers fit from `first` up to 0xFFFFFFFF.
    const std::uint64_t room = first > kLastSerial ? 0 : (kLastSerial - first) / step + 1;
    if (count > room) {
        error = "serial numbers of " + range.key + ": " + std::to_string(count) + " numbers from " +
                std::to_string(first) + " in steps of " + std::to_string(step) +
                " would pass 0xFFFFFFFF";
        return std::nullopt;
    }
    // Example: count 3, block 100, room 4 gives 4. Since room ≥ count here, taken ≥ count.
    const auto taken = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(room, std::max<std::uint64_t>(count, block)));
    return Grant{.first = static_cast<std::uint32_t>(first),
                 .taken = taken,
                 .pointer = std::max(pointer, first + taken * step)};
}

std::uint64_t released(std::uint64_t pointer, std::uint64_t reservedEnd,
                       std::uint64_t firstUnused) {
    // Example: reservedEnd 150, firstUnused 130: a pointer still at 150 goes to 130; one a later
    // reservation moved to 200 stays.
    return pointer == reservedEnd && firstUnused <= reservedEnd ? firstUnused : pointer;
}

}  // namespace gf::records

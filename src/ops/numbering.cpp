/*
 * Hands out serial numbers by reserving them in a RecordStore under a key built from the chip and
 * number format. reserveForBoxes checks the gang's settings, reserves one block for all found
 * boxes at a download and snapshots each channel's rank; boxUnit later rebuilds from that snapshot
 * the number a box gave each chip. reserveForRun reserves the numbers of a host-driven run.
 * MemoryRecordStore keeps each key's next free number, raising it on reserve and lowering it on
 * release only if nothing moved it since.
 */
#include "ops/numbering.h"

#include <algorithm>

#include "base/strformat.h"

namespace gf::ops {

SerialRange serialRange(const SerialSettings& s, const chip::ChipDescriptor& chip) {
    // Not the address: a number moved to another place in the same chip is still the unit's
    // number, and must not start again.
    SerialRange r;
    // Example: a chip named X with length 8 and high word 0x12 gives the key X/8/0x00000012; with
    // length 4 the high word is left out.
    r.key = strformat("%s/%u", chip.name.c_str(), unsigned{s.length});
    if (s.length > 4) {
        r.key += strformat("/0x%.8x", s.high);
    }
    r.increment = s.increment;
    return r;
}

std::string boxNumberingProblem(const SerialSettings& s, int found, std::uint32_t perBox) {
    if (s.increment == 0) {
        return "Serial numbers: an increment of 0 gives every chip the same number; nothing was "
               "sent.";
    }
    // Computed in 64 bits so the product cannot wrap: increment 20000 with 4 boxes is a step of
    // 80000 and is refused.
    const std::uint64_t step = std::uint64_t{s.increment} * static_cast<std::uint64_t>(found);
    if (step > 0xFFFF) {
        return strformat(
            "Serial numbers: increment %u for %d boxes makes a step of %llu, more than the "
            "65535 a box can take; nothing was sent.",
            s.increment, found, static_cast<unsigned long long>(step));
    }
    const std::uint64_t chips =
        static_cast<std::uint64_t>(found) * std::max<std::uint64_t>(perBox, 1);
    // perBox 0 counts as one chip. Example: start 0xFFFFFF00, increment 1, 2 boxes of 200 reach
    // 0x10000008F and are refused; with no boxes chips - 1 wraps, which the found > 0 test
    // ignores.
    const std::uint64_t last = s.start + (chips - 1) * s.increment;
    if (found > 0 && last > 0xFFFFFFFFULL) {
        return strformat(
            "Serial numbers from 0x%.8x with increment %u would pass 0xffffffff; nothing was "
            "sent.",
            s.start, s.increment);
    }
    return {};
}

int rankAmongFound(const Channels& channels, int channel) {
    int rank = 0;
    // Counts found channels below this one only, so with channels 0 and 3 found, channel 3 has
    // rank 1 whatever its own state.
    for (int ch = 0; ch < channel; ++ch) {
        rank += channels[ch].found ? 1 : 0;
    }
    return rank;
}

std::string Numbering::note(std::uint32_t asked, std::uint32_t first) const {
    if (first == asked) {
        return {};
    }
    return strformat(
        "Serial numbers before 0x%.8x of this sequence were handed out already: numbering goes "
        "on at 0x%.8x / %u.",
        first, first, first);
}

std::string Numbering::reserveForBoxes(SerialSettings& s, const chip::ChipDescriptor& chip,
                                       const Channels& channels,
                                       std::optional<std::uint32_t> countLimit, bool restart,
                                       std::string& text) {
    // Cleared before any early return, so a refused or empty download leaves no stale block for
    // boxUnit and no room limit for blockValues.
    boxes_.reset();
    s.boxRoom = 0;
    const int found = channels.foundCount();
    // Holds only for a limit that is present and 0; no limit at all goes on to the default room.
    if (s.mode == 0 || found == 0 || countLimit == 0U) {
        return {};  // nothing to number, or the boxes may program nothing
    }
    const std::uint32_t perBox = countLimit.value_or(kNumbersPerBoxBlock);
    if (std::string problem = boxNumberingProblem(s, found, perBox); !problem.empty()) {
        return problem;
    }
    BoxBlock block;
    block.range = serialRange(s, chip);
    block.found = static_cast<std::uint32_t>(found);
    block.perBox = perBox;
    std::string error;
    const std::uint64_t count = std::uint64_t{block.found} * perBox;
    // A count past 32 bits never reaches the store and leaves error empty, which picks the 32-bit
    // text below.
    const auto first = count <= 0xFFFFFFFFULL
                           ? store_.reserve(block.range, s.start, static_cast<std::uint32_t>(count),
                                            restart, error)
                           : std::nullopt;
    if (!first) {
        if (!error.empty() && error.back() != '.') {
            error += '.';
        }
        return strformat("Serial numbers could not be reserved: %s Nothing was sent.",
                         error.empty() ? "more than 32 bits can count." : error.c_str());
    }
    text = note(s.start, *first);
    const std::uint64_t last = *first + (count - 1) * std::uint64_t{s.increment};
    text += strformat("%sSerial numbers 0x%.8x to 0x%.8x are the boxes', %u for each.",
                      text.empty() ? "" : " ", *first, static_cast<std::uint32_t>(last), perBox);
    if (!countLimit) {
        // A box numbering past its room would reach numbers that may be another's: without a
        // count limit of the operator's, the room is the limit the boxes are given.
        s.boxRoom = perBox;
        text += strformat(
            " With no count limit set, each box programs at most %u chips until "
            "the next download.",
            perBox);
    }
    block.first = *first;
    s.start = *first;
    // Snapshots the rank and found flag of every channel at this download, so boxUnit keeps this
    // interleaving whatever is found later.
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        ranks_[i] = rankAmongFound(channels, ch);
        inBlock_[i] = channels[ch].found;
        units_[i] = 0;
    }
    boxes_ = block;
    return {};
}

std::optional<std::uint32_t> Numbering::boxUnit(int channel, std::string& text) {
    const auto i = static_cast<std::size_t>(channel);
    if (!boxes_ || !inBlock_.at(i)) {
        return std::nullopt;  // the box was not given any of these numbers
    }
    const BoxBlock& b = *boxes_;
    std::uint32_t& k = units_.at(i);
    // A refused cycle does not advance the count, so every later report from this box is refused
    // too.
    if (k >= b.perBox) {
        text =
            "This box reported more cycles than it was given serial numbers for: its "
            "chip's number is not known.";
        return std::nullopt;
    }
    // Example: first 100, increment 2, 3 boxes: rank 1 gives 102 on its first cycle and, with
    // position 1 + 1 * 3 = 4, 108 on its second, matching the step blockValues sends.
    const std::uint64_t position =
        static_cast<std::uint64_t>(ranks_.at(i)) + std::uint64_t{k} * b.found;
    ++k;
    return static_cast<std::uint32_t>(b.first + position * b.range.increment);
}

std::optional<std::uint32_t> Numbering::reserveForRun(const SerialSettings& s,
                                                      const chip::ChipDescriptor& chip,
                                                      std::uint32_t count, bool restart,
                                                      std::string& error, std::string& text) {
    const auto first = store_.reserve(serialRange(s, chip), s.start, count, restart, error);
    if (first) {
        text = note(s.start, *first);
    }
    return first;
}

// ---- the store kept in memory

std::uint64_t* MemoryRecordStore::pointer(const std::string& key) {
    for (auto& [k, next] : pointers) {
        if (k == key) {
            return &next;
        }
    }
    return nullptr;
}

std::string MemoryRecordStore::add(const UnitRecord& record) {
    if (!failWith.empty()) {
        return failWith;
    }
    records.push_back(record);
    return {};
}

std::optional<std::uint32_t> MemoryRecordStore::reserve(const SerialRange& range,
                                                        std::uint32_t from, std::uint32_t count,
                                                        bool restart, std::string& error) {
    // A missing key or restart takes from as the first number; otherwise numbering goes on from
    // the higher of from and the stored next number.
    std::uint64_t* next = pointer(range.key);
    std::uint64_t first = from;
    if (next != nullptr && !restart) {
        first = std::max(first, *next);
    }
    // end is one past the last number and the test checks the last: from 0xFFFFFFF0, 20 numbers of
    // step 1 end at 0x100000003 and nothing is reserved. A count of 0 skips the test.
    const std::uint64_t end = first + std::uint64_t{count} * range.increment;
    if (count > 0 && end - range.increment > 0xFFFFFFFFULL) {
        error = strformat("the numbers from 0x%llx on would pass 0xffffffff.",
                          static_cast<unsigned long long>(first));
        return std::nullopt;
    }
    if (next == nullptr) {
        pointers.emplace_back(range.key, end);
    } else {
        *next = std::max(*next, end);
    }
    return static_cast<std::uint32_t>(first);
}

void MemoryRecordStore::release(const SerialRange& range, std::uint64_t reservedEnd,
                                std::uint64_t firstUnused) {
    // Rolls back only when the pointer still equals the end this reservation set; a later
    // reservation that moved it keeps its numbers.
    if (std::uint64_t* next = pointer(range.key); next != nullptr && *next == reservedEnd) {
        *next = firstUnused;
    }
}

}  // namespace gf::ops

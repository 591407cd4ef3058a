#include "ops/numbering.h"

#include <algorithm>

#include "base/strformat.h"

namespace gf::ops {

SerialRange serialRange(const SerialSettings& s, const chip::ChipDescriptor& chip) {
    SerialRange r;
    r.key = strformat("%s@0x%.8x/%u", chip.name.c_str(), s.address, unsigned{s.length});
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
    const std::uint64_t step = std::uint64_t{s.increment} * static_cast<std::uint64_t>(found);
    if (step > 0xFFFF) {
        return strformat(
            "Serial numbers: increment %u for %d boxes makes a step of %llu, more than the "
            "65535 a box can take; nothing was sent.",
            s.increment, found, static_cast<unsigned long long>(step));
    }
    const std::uint64_t chips =
        static_cast<std::uint64_t>(found) * std::max<std::uint64_t>(perBox, 1);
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
                                       const Channels& channels, std::uint32_t countLimit,
                                       bool restart, std::string& text) {
    boxes_.reset();
    const int found = channels.foundCount();
    if (s.mode == 0 || found == 0) {
        return {};
    }
    const std::uint32_t perBox = countLimit > 0 ? countLimit : kNumbersPerBoxBlock;
    if (std::string problem = boxNumberingProblem(s, found, countLimit); !problem.empty()) {
        return problem;
    }
    BoxBlock block;
    block.range = serialRange(s, chip);
    block.found = static_cast<std::uint32_t>(found);
    block.perBox = perBox;
    block.extendable = countLimit == 0;
    std::string error;
    const std::uint64_t count = std::uint64_t{block.found} * perBox;
    const auto first = count <= 0xFFFFFFFFULL
                           ? store_.reserve(block.range, s.start, static_cast<std::uint32_t>(count),
                                            restart, error)
                           : std::nullopt;
    if (!first) {
        return strformat("Serial numbers could not be reserved: %s Nothing was sent.",
                         error.empty() ? "too many." : error.c_str());
    }
    text = note(s.start, *first);
    const std::uint64_t last = *first + (count - 1) * std::uint64_t{s.increment};
    text += strformat("%sSerial numbers 0x%.8x to 0x%.8x are the boxes', %u for each.",
                      text.empty() ? "" : " ", *first, static_cast<std::uint32_t>(last), perBox);
    block.first = *first;
    s.start = *first;
    for (int ch = 0; ch < kChannels; ++ch) {
        ranks_[static_cast<std::size_t>(ch)] = rankAmongFound(channels, ch);
        units_[static_cast<std::size_t>(ch)] = 0;
    }
    boxes_ = block;
    return {};
}

std::optional<std::uint32_t> Numbering::boxUnit(int channel, std::string& text) {
    if (!boxes_) {
        return std::nullopt;
    }
    BoxBlock& b = *boxes_;
    std::uint32_t& k = units_.at(static_cast<std::size_t>(channel));
    const std::uint64_t position =
        static_cast<std::uint64_t>(ranks_.at(static_cast<std::size_t>(channel))) +
        std::uint64_t{k} * b.found;
    const std::uint64_t number = b.first + position * b.range.increment;
    ++k;
    if (k == b.perBox && b.extendable) {
        // The box goes on numbering past its room: the next block must follow this one
        // directly, or its numbers may be another's.
        std::string error;
        const std::uint64_t end = b.end();
        const auto more = end <= 0xFFFFFFFFULL
                              ? store_.reserve(b.range, static_cast<std::uint32_t>(end),
                                               b.found * kNumbersPerBoxBlock, false, error)
                              : std::nullopt;
        if (more && *more == end) {
            b.perBox += kNumbersPerBoxBlock;
        } else {
            if (more) {
                store_.release(b.range,
                               std::uint64_t{*more} +
                                   std::uint64_t{b.found} * kNumbersPerBoxBlock * b.range.increment,
                               *more);
            }
            b.extendable = false;
            text = strformat(
                "The boxes have used their %u serial numbers each and no more could be "
                "reserved after 0x%.8x: download again before the next chips, or numbers may "
                "repeat.",
                b.perBox, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFF)));
        }
    } else if (k > b.perBox && !b.extendable) {
        text = strformat("Serial number 0x%.8x lies past what was reserved for the boxes.",
                         static_cast<std::uint32_t>(number));
    }
    if (number > 0xFFFFFFFFULL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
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
    std::uint64_t* next = pointer(range.key);
    std::uint64_t first = from;
    if (next != nullptr && !restart) {
        first = std::max(first, *next);
    }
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
    if (std::uint64_t* next = pointer(range.key); next != nullptr && *next == reservedEnd) {
        *next = firstUnused;
    }
}

}  // namespace gf::ops

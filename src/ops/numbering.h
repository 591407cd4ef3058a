// The serial numbers the station hands out. Every number comes from a reservation in the
// record store, so no number reaches two chips: not two boxes of one gang, not two runs,
// not two stations sharing a store. The boxes number their own cycles from a block reserved
// at the download; a host-driven run gives each chip its own number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chip/descriptor.h"
#include "ops/channels.h"
#include "ops/job.h"
#include "ops/records.h"

namespace gf::ops {

// Numbers a box is given room for, and then told to stop at, when no count limit says how
// many chips it will program.
inline constexpr std::uint32_t kNumbersPerBoxBlock = 10000;

// The sequence a setting numbers in: the same chip, with the same length and fixed high
// word. Neither the start nor the address is part of it: a sequence goes on whatever start
// a project carries and wherever the number is put, unless the operator sets a new start.
SerialRange serialRange(const SerialSettings& settings, const chip::ChipDescriptor& chip);

// Why a gang of `found` boxes cannot number `perBox` chips each (0: no limit) with these
// settings: the step the boxes take is 16 bits, and no number may pass 0xFFFFFFFF. Empty
// when it can.
std::string boxNumberingProblem(const SerialSettings& settings, int found, std::uint32_t perBox);

// A box's place among the found boxes, counted from 0: the gang's numbers interleave by it.
int rankAmongFound(const Channels& channels, int channel);

class Numbering {
  public:
    explicit Numbering(RecordStore& store) : store_(store) {}

    // Programmer-side numbering at a download: reserves room for every found box and sets
    // `settings.start` to the gang's first number. What the boxes do not use is never given
    // back: a box goes on numbering by itself after the station stops, or when a later
    // download did not reach it. `restart` when the operator set the start
    // on purpose. Returns "" or why nothing may be sent; `note` says where numbering goes on
    // when it is not the start asked for.
    std::string reserveForBoxes(SerialSettings& settings, const chip::ChipDescriptor& chip,
                                const Channels& channels, std::optional<std::uint32_t> countLimit,
                                bool restart, std::string& note);
    // A box reported the end of a cycle: the number its chip was given, one step on from its
    // last. Nothing when the box was not given numbers at the download (found after it, or
    // not numbering), or reported more cycles than its room (`note` says so).
    std::optional<std::uint32_t> boxUnit(int channel, std::string& note);

    // Host-side numbering: `count` numbers, one per chip of a run, from the setting's start.
    // Returns the first, or nothing with `error`.
    std::optional<std::uint32_t> reserveForRun(const SerialSettings& settings,
                                               const chip::ChipDescriptor& chip,
                                               std::uint32_t count, bool restart,
                                               std::string& error, std::string& note);

    // The number a channel's chip of the current host-driven run carries.
    void setRunNumber(int channel, std::optional<std::uint32_t> number) {
        runNumbers_.at(static_cast<std::size_t>(channel)) = number;
    }
    std::optional<std::uint32_t> runNumber(int channel) const {
        return runNumbers_.at(static_cast<std::size_t>(channel));
    }

  private:
    struct BoxBlock {
        SerialRange range;
        std::uint32_t first = 0;  // the gang's first number
        std::uint32_t found = 0;
        std::uint32_t perBox = 0;  // numbers reserved for each box
    };
    std::string note(std::uint32_t asked, std::uint32_t first) const;

    RecordStore& store_;
    std::optional<BoxBlock> boxes_;
    std::array<int, kChannels> ranks_{};
    std::array<bool, kChannels> inBlock_{};         // found when the numbers were reserved
    std::array<std::uint32_t, kChannels> units_{};  // cycles each box reported since
    std::array<std::optional<std::uint32_t>, kChannels> runNumbers_{};
};

// A store that keeps everything in memory: a station without a record file still never
// hands out a number twice while it runs. Tests read what it was given.
class MemoryRecordStore : public RecordStore {
  public:
    std::string add(const UnitRecord& record) override;
    std::optional<std::uint32_t> reserve(const SerialRange& range, std::uint32_t from,
                                         std::uint32_t count, bool restart,
                                         std::string& error) override;
    void release(const SerialRange& range, std::uint64_t reservedEnd,
                 std::uint64_t firstUnused) override;

    std::vector<UnitRecord> records;
    std::vector<std::pair<std::string, std::uint64_t>> pointers;  // range key, next number
    std::string failWith;                                         // set to make add() fail

  private:
    std::uint64_t* pointer(const std::string& key);
};

}  // namespace gf::ops

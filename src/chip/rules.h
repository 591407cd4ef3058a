// The rules that turn a chosen chip name into the descriptor, the memory-map report, and
// the default NONMAIN configuration of MSPM0 chips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chip/descriptor.h"

namespace gf::chip {

// Choose chip: selection entry and family rule. `position` is the chip's place in its
// series list, `family` the series' family code. A field no rule sets keeps its value,
// except for the chips of the datasheet and silicon tables, whose maps never depend on an
// earlier chip.
void chooseChip(ChipDescriptor& chip, std::string_view name, int position, std::uint8_t family);

// Apply chip, range part: BSL range, large-memory flag, information and main ranges
// (MSP430, CC430 and DRV91; MSPM0 ranges come from chooseChip alone).
void applyRanges(ChipDescriptor& chip);

struct MapReport {
    std::string selectedLine;  // for the log, with the time prefix
    std::string labelMF;
    std::string flashLabel;
    std::string labelIF;
    std::vector<std::string> lines;  // plain lines after the driver load: empty line, map, rule
};
MapReport memoryMapReport(const ChipDescriptor& chip);

// The default NONMAIN configuration: bytes to write over a NONMAIN buffer filled with 0xFF,
// from index 0.
std::vector<std::uint8_t> defaultNonmain(const ChipDescriptor& chip);

// TI CRC32 of `kib` KiB of 0xFF: the checksum of an erased MSPM0 chip.
std::uint32_t blankCrc(std::uint16_t kib);

}  // namespace gf::chip

// One catalogue chip as a line of text: every descriptor field the station sends or shows,
// and the map labels, so that a comparison shows any change a chip's rules make.
#pragma once

#include <string>
#include <string_view>

#include "base/strformat.h"
#include "chip/catalogue.h"
#include "chip/rules.h"

namespace gf::test {

// The chip at `position` of `series`, chosen and applied from the start-up descriptor as the
// station does it.
inline std::string descriptorLine(const chip::Series& series, int position) {
    const std::string_view name = series.names[static_cast<std::size_t>(position)];
    chip::ChipDescriptor d;
    chip::chooseChip(d, name, position, series.family);
    if (!d.mspm0Mode) {
        chip::applyRanges(d);
    }
    const chip::MapReport r = chip::memoryMapReport(d);
    return strformat(
               "%s/%d %s: family %02X variant %02X %dK main %05X-%05X info %dx128 %04X-%04X "
               "size %d bsl %04X-%04X size %d flags %02X fram %d/%d option %04X m0 %d/%d "
               "sub %d crc %08X | ",
               std::string(series.caption).c_str(), position, d.name.c_str(), d.family, d.variant,
               d.sizeKib, d.mainStart, d.mainEnd, d.infoSegments, d.infoStart, d.infoEnd,
               d.infoSize, d.bslStart, d.bslEnd, d.bslSize, d.chipFlags, d.framOffset,
               d.offsetFlag ? 1 : 0, d.optionWord, d.mspm0Mode ? 1 : 0, d.driverLoadRequest ? 1 : 0,
               d.subfamily, d.blankCrc) +
           r.labelMF + " " + r.flashLabel + " " + r.labelIF;
}

}  // namespace gf::test

// A catalogue chip chosen and applied as the station does it, for tests below the station.
#pragma once

#include <string_view>

#include "chip/catalogue.h"
#include "chip/rules.h"

namespace gf::test {

inline chip::ChipDescriptor appliedChip(std::string_view name) {
    chip::ChipDescriptor d;
    const auto entry = chip::findChip(name);
    chip::chooseChip(d, name, entry->position, entry->series->family);
    if (!d.mspm0Mode) {
        chip::applyRanges(d);
    }
    return d;
}

}  // namespace gf::test

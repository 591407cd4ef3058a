// What each hex view shows, line by line, computed on demand from the buffers: a 512 KiB
// main view is 32768 lines and is never turned into strings all at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "chip/descriptor.h"
#include "image/buffers.h"

namespace gf::image {

struct HexView {
    Region region = Region::Main;
    std::size_t firstIndex = 0;  // buffer index of line 0 (a multiple of 16)
    std::size_t lines = 0;
    std::uint32_t firstLabel = 0;  // address shown for line 0; line i shows firstLabel + 16 i
    int labelDigits = 6;
};

HexView mainView(const chip::ChipDescriptor& chip);
HexView infoView(const chip::ChipDescriptor& chip);
HexView bslView(const chip::ChipDescriptor& chip);

struct HexLine {
    std::string address;                 // "0x%0.6x" or "0x%0.8x"
    std::array<std::uint8_t, 16> bytes;  // shown as "%0.2x"
    std::string text;                    // 32..127 as characters, others as '.'
};
HexLine hexLine(const HexView& view, const ImageBuffers& image, std::size_t line);

// The header cells: "" then "  0".."  f", then "Strings".
std::array<std::string, 18> hexHeader();

// The byte an edit of the information view changes, for row r >= 1 and column c in 1..16;
// nothing for a cell outside the information (MSPM0: NONMAIN) area.
std::optional<Location> editTarget(const chip::ChipDescriptor& chip, int row, int column);

}  // namespace gf::image

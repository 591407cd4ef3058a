/*
 * Describes the main, information and BSL hex views of a chip from its area places, then renders
 * one line at a time from the image buffers, so a large view is never formatted whole. Each view
 * factory takes region, first buffer line and label from areaPlace and clamps its line count to
 * the buffer with linesWithin. hexLine reads a view and a line number, and editTarget maps an
 * information-view cell back to a buffer byte.
 */
#include "image/hexview.h"

#include "base/strformat.h"
#include "image/checksums.h"

namespace gf::image {

namespace {

// Whole 16-byte lines left in the buffer from firstIndex cap the request: buffer 0x100, firstIndex
// 0xF0 and 4 lines asked give 1.
std::size_t linesWithin(std::size_t firstIndex, std::size_t lines, std::size_t bufferSize) {
    if (firstIndex >= bufferSize) {
        return 0;
    }
    return std::min(lines, (bufferSize - firstIndex) / 16);
}

}  // namespace

HexView mainView(const chip::ChipDescriptor& chip) {
    const AreaPlace main = areaPlace(Area::Main, chip);
    HexView v;
    v.region = main.region;
    v.firstIndex = main.lineIndex();
    v.firstLabel = main.lineAddress();
    // An end below the start gives no lines; mainStart 0x8000 and mainEnd 0xFFFF give 0x8000
    // bytes, 2048 lines.
    const std::size_t span =
        chip.mainEnd + 1 > chip.mainStart ? chip.mainEnd + 1 - chip.mainStart : 0;
    v.lines = linesWithin(v.firstIndex, (span + 15) / 16, bufferSize(v.region));
    return v;
}

HexView infoView(const chip::ChipDescriptor& chip) {
    const AreaPlace info = areaPlace(Area::Info, chip);
    HexView v;
    v.region = info.region;
    v.firstIndex = info.lineIndex();
    v.firstLabel = info.lineAddress();
    std::size_t lines = 0;
    if (chip.isMspm0()) {
        // Eight 16-byte lines are 128 bytes per information segment.
        lines = chip.infoSegments * 8U;
        v.labelDigits = 8;
    } else if (chip.infoEnd >= chip.infoStart) {
        // Counts every 16-byte line the area touches: 0x1000..0x10FF gives 0x10F - 0x100 + 1 = 16.
        lines = (chip.infoEnd >> 4) - (chip.infoStart >> 4) + 1;
    }
    v.lines = linesWithin(v.firstIndex, lines, bufferSize(v.region));
    return v;
}

HexView bslView(const chip::ChipDescriptor& chip) {
    const AreaPlace bsl = areaPlace(Area::Bsl, chip);
    HexView v;
    v.region = bsl.region;
    v.firstIndex = bsl.lineIndex();
    v.firstLabel = bsl.first;  // labels follow the start, bytes the aligned lines
    v.lines =
        linesWithin(v.firstIndex, static_cast<std::size_t>(bslRows(chip)), bufferSize(v.region));
    return v;
}

HexLine hexLine(const HexView& view, const ImageBuffers& image, std::size_t line) {
    HexLine out;
    const std::uint32_t label = view.firstLabel + static_cast<std::uint32_t>(16 * line);
    out.address = view.labelDigits == 8 ? strformat("0x%.8x", label) : strformat("0x%.6x", label);
    out.bytes = lineAt(image.buffer(view.region), view.firstIndex + 16 * line);
    // 0x7F (DEL) is a control character like those below 32: no font has a glyph for it.
    for (const std::uint8_t b : out.bytes) {
        out.text.push_back(b >= 32 && b < 127 ? static_cast<char>(b) : '.');
    }
    return out;
}

std::array<std::string, 18> hexHeader() {
    std::array<std::string, 18> h;
    for (int k = 0; k < 16; ++k) {
        // h[0] stays empty, for the address column.
        h[static_cast<std::size_t>(k) + 1] = strformat("  %x", k);
    }
    h[17] = "Strings";
    return h;
}

std::optional<Location> editTarget(const chip::ChipDescriptor& chip, int row, int column) {
    if (row < 1 || column < 1 || column > 16) {
        return std::nullopt;
    }
    const AreaPlace info = areaPlace(Area::Info, chip);
    std::uint64_t line = info.index / 16 + static_cast<std::uint64_t>(row - 1);
    if (!chip.isMspm0()) {
        line &= 0xFFFF;  // MSP430 line numbers are kept to 16 bits, as the view's arithmetic has it
    }
    const std::uint64_t index =
        line * 16 + info.index % 16 + static_cast<std::uint64_t>(column - 1);
    // A cell past the information area is no cell of the view: nothing beyond it is edited.
    if (!info.present || index < info.index || index - info.index >= info.length) {
        return std::nullopt;
    }
    return Location{info.region, static_cast<std::size_t>(index)};
}

}  // namespace gf::image

#include "image/hexview.h"

#include "base/strformat.h"
#include "image/checksums.h"

namespace gf::image {

namespace {

std::size_t linesWithin(std::size_t firstIndex, std::size_t lines, std::size_t bufferSize) {
    if (firstIndex >= bufferSize) {
        return 0;
    }
    return std::min(lines, (bufferSize - firstIndex) / 16);
}

}  // namespace

HexView mainView(const chip::ChipDescriptor& chip) {
    HexView v;
    const std::size_t base = chip.isMspm0() ? chip.mainStart : 0;
    v.firstIndex = (chip.mainStart >> 4) * 16 - base;
    v.firstLabel = (chip.mainStart >> 4) * 16;
    const std::size_t span =
        chip.mainEnd + 1 > chip.mainStart ? chip.mainEnd + 1 - chip.mainStart : 0;
    v.lines = linesWithin(v.firstIndex, (span + 15) / 16, kMainSize);
    return v;
}

HexView infoView(const chip::ChipDescriptor& chip) {
    HexView v;
    if (chip.isMspm0()) {
        v.region = Region::Nonmain;
        v.lines = linesWithin(0, chip.infoSegments * 8U, kNonmainSize);
        v.firstLabel = chip.infoStart;
        v.labelDigits = 8;
        return v;
    }
    v.firstIndex = (chip.infoStart >> 4) * 16;
    v.firstLabel = static_cast<std::uint32_t>(v.firstIndex);
    const std::size_t lines =
        chip.infoEnd >= chip.infoStart ? (chip.infoEnd >> 4) - (chip.infoStart >> 4) + 1 : 0;
    v.lines = linesWithin(v.firstIndex, lines, kMainSize);
    return v;
}

HexView bslView(const chip::ChipDescriptor& chip) {
    HexView v;
    v.firstIndex = (chip.bslStart >> 4) * 16U;
    v.firstLabel = chip.bslStart;  // labels follow the start, bytes the aligned lines
    v.lines = linesWithin(v.firstIndex, static_cast<std::size_t>(bslRows(chip)), kMainSize);
    return v;
}

HexLine hexLine(const HexView& view, const ImageBuffers& image, std::size_t line) {
    HexLine out;
    const std::uint32_t label = view.firstLabel + static_cast<std::uint32_t>(16 * line);
    out.address = view.labelDigits == 8 ? strformat("0x%.8x", label) : strformat("0x%.6x", label);
    const auto buffer = view.region == Region::Main ? image.main() : image.nonmain();
    const std::size_t at = view.firstIndex + 16 * line;
    for (std::size_t k = 0; k < 16; ++k) {
        const std::uint8_t b = at + k < buffer.size() ? buffer[at + k] : 0xFF;
        out.bytes[k] = b;
        out.text.push_back(b >= 32 && b <= 127 ? static_cast<char>(b) : '.');
    }
    return out;
}

std::array<std::string, 18> hexHeader() {
    std::array<std::string, 18> h;
    for (int k = 0; k < 16; ++k) {
        h[static_cast<std::size_t>(k) + 1] = strformat("  %x", k);
    }
    h[17] = "Strings";
    return h;
}

std::optional<Location> editTarget(const chip::ChipDescriptor& chip, int row, int column) {
    if (row < 1 || column < 1 || column > 16) {
        return std::nullopt;
    }
    const auto area = areaRange(Area::Info, chip);
    if (!area) {
        return std::nullopt;
    }
    std::uint64_t address = 0;
    if (chip.isMspm0()) {
        address = std::uint64_t{chip.infoStart} + static_cast<std::uint64_t>(row - 1) * 16 +
                  static_cast<std::uint64_t>(column - 1);
    } else {
        // The line number is kept to 16 bits, as the view's line arithmetic has it.
        const auto line =
            static_cast<std::uint16_t>((chip.infoStart >> 4) + static_cast<std::uint32_t>(row) - 1);
        address = std::uint64_t{line} * 16 + (chip.infoStart & 0xF) +
                  static_cast<std::uint64_t>(column - 1);
    }
    // A cell past the information area is no cell of the view: nothing beyond it is edited.
    if (address < area->first || address > area->last) {
        return std::nullopt;
    }
    return ImageBuffers::locate(static_cast<std::uint32_t>(address), chip);
}

}  // namespace gf::image

#include "image/writers.h"

#include "base/strformat.h"
#include "image/checksums.h"

namespace gf::image {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// One aligned 16-byte line as "%0.2x " sixteen times; bytes past the buffer read as 0xFF.
void appendLine(std::string& out, std::span<const std::uint8_t> buffer, std::size_t index) {
    char line[16 * 3 + 1];
    for (std::size_t k = 0; k < 16; ++k) {
        const std::uint8_t b = index + k < buffer.size() ? buffer[index + k] : 0xFF;
        line[3 * k] = kHex[b >> 4];
        line[3 * k + 1] = kHex[b & 0xF];
        line[3 * k + 2] = ' ';
    }
    line[48] = '\n';
    out.append(line, sizeof line);
}

void appendAddress(std::string& out, std::uint32_t address) {
    out += strformat("@%.4x\n", address);
}

}  // namespace

std::span<const std::uint8_t> binaryImage(const ImageBuffers& image,
                                          const chip::ChipDescriptor& chip) {
    const std::size_t end = std::min<std::size_t>(chip.mainEnd, kMainSize - 1);
    return image.main().first(end + 1);
}

std::string tiTxtImage(const ImageBuffers& image, const chip::ChipDescriptor& chip) {
    std::string out;
    const std::size_t mainLines = (chip.mainEnd >> 4) - (chip.mainStart >> 4) + 1;
    out.reserve((chip.infoSegments * 8U + mainLines) * 49 + 32);
    appendAddress(out, chip.infoStart);
    for (std::size_t k = 0; k < chip.infoSegments * 8U; ++k) {
        if (chip.isMspm0()) {
            appendLine(out, image.nonmain(), k * 16);
        } else {
            appendLine(out, image.main(), ((chip.infoStart >> 4) + k) * 16);
        }
    }
    appendAddress(out, chip.mainStart);
    const std::size_t base = chip.isMspm0() ? chip.mainStart : 0;
    for (std::size_t line = chip.mainStart >> 4; line <= (chip.mainEnd >> 4); ++line) {
        appendLine(out, image.main(), line * 16 - base);
    }
    out += "q\n";
    return out;
}

std::string tiTxtBsl(const ImageBuffers& image, const chip::ChipDescriptor& chip) {
    std::string out;
    appendAddress(out, chip.bslStart);
    for (int r = 0; r < bslRows(chip); ++r) {
        appendLine(out, image.main(), ((chip.bslStart >> 4) + static_cast<std::size_t>(r)) * 16);
    }
    out += "q\n";
    return out;
}

std::span<const std::uint8_t> nonmainRegion(const ImageBuffers& image,
                                            const chip::ChipDescriptor& chip) {
    return image.nonmain().first(std::min<std::size_t>(chip.infoSegments * 128U, kNonmainSize));
}

}  // namespace gf::image

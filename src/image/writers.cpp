/*
 * Turns the image buffers into save-file contents: binary spans that are prefixes of the main or
 * NONMAIN buffer, and TI-TXT text. Each TI-TXT block is an "@address" line followed by whole
 * 16-byte lines of hex, and each file ends with "q".
 */
#include "image/writers.h"

#include "base/strformat.h"
#include "image/checksums.h"

namespace gf::image {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendAddress(std::string& out, std::uint32_t address) {
    // Prints at least four lowercase hex digits, so 0xE0 gives "@00e0".
    out += strformat("@%.4x\n", address);
}

// One 16-byte line as "%0.2x " sixteen times.
void appendLine(std::string& out, std::span<const std::uint8_t> buffer, std::size_t index) {
    // Holds sixteen three-character cells plus the newline, and the whole 49-byte array is
    // appended.
    char text[16 * 3 + 1];
    const auto bytes = lineAt(buffer, index);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        text[3 * k] = kHex[bytes[k] >> 4];
        text[3 * k + 1] = kHex[bytes[k] & 0xF];
        text[3 * k + 2] = ' ';
    }
    text[48] = '\n';
    out.append(text, sizeof text);
}

// The address line of a block, then `lines` whole lines of the area's buffer from the line
// that holds its first byte.
void appendBlock(std::string& out, const ImageBuffers& image, const AreaPlace& place,
                 std::size_t lines) {
    appendAddress(out, place.first);
    for (std::size_t k = 0; k < lines; ++k) {
        // Each later line starts 16 bytes further into the same region buffer.
        appendLine(out, image.buffer(place.region), place.lineIndex() + 16 * k);
    }
}

}  // namespace

std::span<const std::uint8_t> binaryImage(const ImageBuffers& image,
                                          const chip::ChipDescriptor& chip) {
    const AreaPlace main = areaPlace(Area::Main, chip);
    // The span ends at the end of the main area, clamped so it never runs past the main buffer.
    return image.main().first(std::min(main.index + main.length, kMainSize));
}

std::string tiTxtImage(const ImageBuffers& image, const chip::ChipDescriptor& chip) {
    std::string out;
    const std::size_t infoLines = chip.infoSegments * 8U;
    const std::size_t mainLines =
        chip.mainEnd >= chip.mainStart ? (chip.mainEnd >> 4) - (chip.mainStart >> 4) + 1 : 0;
    // Reserves 49 characters per hex line, plus room for the two address lines and "q".
    out.reserve((infoLines + mainLines) * 49 + 32);
    appendBlock(out, image, areaPlace(Area::Info, chip), infoLines);
    appendBlock(out, image, areaPlace(Area::Main, chip), mainLines);
    out += "q\n";
    return out;
}

std::string tiTxtBsl(const ImageBuffers& image, const chip::ChipDescriptor& chip) {
    std::string out;
    appendBlock(out, image, areaPlace(Area::Bsl, chip), static_cast<std::size_t>(bslRows(chip)));
    out += "q\n";
    return out;
}

std::span<const std::uint8_t> nonmainRegion(const ImageBuffers& image,
                                            const chip::ChipDescriptor& chip) {
    // Takes 128 bytes per segment, clamped to the NONMAIN buffer.
    return image.nonmain().first(std::min<std::size_t>(chip.infoSegments * 128U, kNonmainSize));
}

}  // namespace gf::image

/*
 * Computes per-area checksums of the image, logs them and records them in the caller's Checksums:
 * main flash for both families, NONMAIN with its stored configuration CRCs on MSPM0, information
 * and BSL memory on MSP430. Each check reads its area through areaPlace and ImageBuffers::bytes,
 * so sums cover only what the buffer holds. Besides the fileLoaded and bslPresent flags,
 * nonmainCheck is the only one that writes the image, overwriting a stored CRC that does not match
 * its block. displayWords then picks 16-bit halves of these sums and of the file's sums.
 */
#include "image/checksums.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/checks.h"
#include "base/strformat.h"

namespace gf::image {

namespace {

std::uint16_t low16(std::uint32_t v) {
    return static_cast<std::uint16_t>(v);
}
std::uint16_t high16(std::uint32_t v) {
    return static_cast<std::uint16_t>(v >> 16);
}

// Checks a stored CRC word against the block it covers; repairs it on mismatch.
bool checkStoredCrc(std::span<std::uint8_t> nonmain, std::uint32_t blockStart,
                    std::uint32_t blockEnd, std::uint32_t storedAt, const char* logFormat,
                    const char* errorText, LogSink& log, Operator& op, bool suppressWarnings) {
    // The computed CRC is logged whether or not it matches; the return value is true only when the
    // stored word was rewritten.
    const std::uint32_t crc = checks::tiCrc32(nonmain, blockStart, blockEnd);
    log.plain(strformat(logFormat, crc));
    if (crc == getLe32(nonmain, storedAt)) {
        return false;
    }
    if (!suppressWarnings) {
        op.information(errorText);
    }
    // After this write a second check of the same block finds the words equal and returns false.
    putLe32(nonmain, storedAt, crc);
    return true;
}

}  // namespace

ChecksumPanels mainCheck(ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums,
                         LogSink& log) {
    image.fileLoaded = true;
    const auto main = image.bytes(areaPlace(Area::Main, chip));
    sums.mainLinkCheck = checks::linkCheck(main);
    sums.mainAcc32 = checks::byteSum(main);
    // The 16-bit sum is the low half of the 32-bit byte sum, not a separate pass.
    sums.mainAcc16 = low16(sums.mainAcc32);
    sums.mainCrc32Ti = checks::tiCrc32(main);

    log.plain("");
    log.plain(strformat("> Main Flash ACC32 ChkSum = 0x%.8x.", sums.mainAcc32));
    ChecksumPanels panels;
    panels.file = strformat("文件校验和：0x%.4x", image.fileAcc32);
    // The chip panel shows the CRC on MSPM0 and the byte sum on MSP430; the file panel always
    // shows the file's byte sum.
    if (chip.isMspm0()) {
        log.plain(strformat("> Main Flash CRC32 ChkSum = 0x%.8x.", sums.mainCrc32Ti));
        panels.chip = strformat("芯片校验和：0x%.4x", sums.mainCrc32Ti);
    } else {
        panels.chip = strformat("芯片校验和：0x%.4x", sums.mainAcc32);
    }
    return panels;
}

std::uint32_t bcrEnd(const chip::ChipDescriptor& chip) {
    // e.g. variant 0x85 has bit 7 set and gets 0xB3; variant 0x05 gets 0x5B.
    return (chip.variant & 0x80) != 0 ? 0xB3 : 0x5B;
}

bool nonmainProtected(const ImageBuffers& image) {
    return getLe16(image.nonmain(), 4) != 0xAABB;
}

NonmainCheck nonmainCheck(ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums,
                          LogSink& log, Operator& op, bool suppressWarnings) {
    NonmainCheck result;
    // Without NONMAIN blocks nothing is checked, both flags stay false and the NONMAIN sums keep
    // their previous values.
    if (chip.infoSegments == 0) {
        return result;
    }
    const std::uint32_t end = bcrEnd(chip);
    result.bcrRepaired = checkStoredCrc(
        image.nonmain(), 0, end, end + 1, "> NONMAIN BCR Configuration CRC32 = 0x%.8x",
        "NONMAIN BCR CRC Data Error!, Re-Set CRC Data!", log, op, suppressWarnings);
    // The BSL configuration block is checked only with more than two segments; its CRC word
    // follows the block at 0x154.
    if (chip.infoSegments > 2) {
        result.bslRepaired = checkStoredCrc(
            image.nonmain(), 0x100, 0x153, 0x154, "> NONMAIN BSL Configuration CRC32 = 0x%.8x",
            "NONMAIN BSL CRC Data Error!, Re-Set CRC Data!", log, op, suppressWarnings);
    }
    // The whole-area sums come after the repairs, so they cover the rewritten CRC words.
    const auto nonmain = image.bytes(areaPlace(Area::Info, chip));
    log.plain(strformat("> All NONMAIN Data CRC32 AccChkSum = 0x%.8x", checks::tiCrc32(nonmain)));
    sums.nonmainLinkCheck = checks::linkCheck(nonmain);
    sums.nonmainAcc16 = low16(checks::byteSum(nonmain));
    log.plain(strformat("> All NONMAIN Data ACC/CRC AccChkSum = 0x%.4x/0x%.4x.", sums.nonmainAcc16,
                        sums.nonmainLinkCheck));
    log.plain("");
    return result;
}

InfoCheck infoCheck(const ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums,
                    LogSink& log) {
    InfoCheck result;
    if (chip.infoSegments == 0) {
        return result;
    }
    const AreaPlace info = areaPlace(Area::Info, chip);
    const auto bytes = image.bytes(info);
    sums.infoLinkCheck = checks::linkCheck(bytes);
    sums.infoAcc16 = low16(checks::byteSum(bytes));
    log.plain(strformat("> Info Flash ACC/CRC CheckSum  = 0x%.4x", sums.infoAcc16));
    log.plain("");
    const auto blank = [](std::uint8_t b) { return b == 0xFF; };
    // The view shows whole 16-byte lines: the bytes around the area in its first and last
    // line count too.
    if (info.length > 0) {
        const auto buffer = image.buffer(info.region);
        const std::size_t first = info.lineIndex();
        const std::size_t last = std::min((info.index + info.length - 1) | 0xF, buffer.size() - 1);
        result.anyProgrammed =
            !std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(first),
                         buffer.begin() + static_cast<std::ptrdiff_t>(last) + 1, blank);
    }
    // The protected segment: the top 64 bytes of information memory.
    if (chip.family >= 0x10 && chip.infoEnd >= 63) {
        // infoEnd >= 63 keeps infoEnd - 63 from wrapping. When the 64 bytes are not one run in one
        // buffer, locate returns nothing and the flag stays false; when it succeeds, subspan of 64
        // stays in bounds.
        if (const auto top = ImageBuffers::locate({chip.infoEnd - 63, chip.infoEnd}, chip)) {
            const auto segment = image.buffer(top->region).subspan(top->index, 64);
            result.protectedSegmentUsed = !std::all_of(segment.begin(), segment.end(), blank);
        }
    }
    return result;
}

int bslRows(const chip::ChipDescriptor& chip) {
    // e.g. start 0x1000, end 0x17FF: 0x7FF / 16 = 127, mod 256 is 127, plus 1 gives 128 rows.
    return ((chip.bslEnd - chip.bslStart) / 16) % 256 + 1;
}

void bslCheck(ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums,
              LogSink& log) {
    image.bslPresent = false;
    const AreaPlace bsl = areaPlace(Area::Bsl, chip);
    const auto buffer = image.buffer(bsl.region);
    // Rows start at the line holding bslStart, so bytes just before it count, lineAt pads past the
    // buffer as blank, and the loop stops at the first non-blank row.
    for (int r = 0; r < bslRows(chip) && !image.bslPresent; ++r) {
        const auto line = lineAt(buffer, bsl.lineIndex() + 16 * static_cast<std::size_t>(r));
        image.bslPresent =
            std::any_of(line.begin(), line.end(), [](std::uint8_t b) { return b != 0xFF; });
    }
    // With no BSL found, bslLinkCheck and bslAcc16 keep whatever they held before.
    if (image.bslPresent) {
        const auto bytes = image.bytes(bsl);
        sums.bslLinkCheck = checks::linkCheck(bytes);
        sums.bslAcc16 = low16(checks::byteSum(bytes));
        log.plain(strformat("> BSL Flash AccChkSum  = 0x%.4x", sums.bslAcc16));
        log.plain("");
    }
}

// Items 1 to 4 split one 32-bit value into low and high halves, e.g. mainAcc32 0x0012ABCD for item
// 2 gives 0xABCD then 0x0012. Any other item clears the flag and pairs the chip sum's low half
// with the file sum's low half.
DisplayWords displayWords(int item, bool mspm0, const Checksums& sums, const ImageBuffers& image) {
    switch (item) {
        case 1:
            return {true, low16(sums.mainCrc32Ti), high16(sums.mainCrc32Ti)};
        case 2:
            return {true, low16(sums.mainAcc32), high16(sums.mainAcc32)};
        case 3:
            return {true, low16(image.fileCrc32), high16(image.fileCrc32)};
        case 4:
            return {true, low16(image.fileAcc32), high16(image.fileAcc32)};
        default:
            return {false, low16(mspm0 ? sums.mainCrc32Ti : sums.mainAcc32),
                    low16(image.fileAcc32)};
    }
}

}  // namespace gf::image

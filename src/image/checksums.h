// Checksums over the image regions, the NONMAIN configuration CRC check and repair, and the
// words that show a checksum on the programmers' displays. Control and view changes that
// follow from a check are returned to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "base/logsink.h"
#include "base/operator.h"
#include "chip/descriptor.h"
#include "image/buffers.h"

namespace gf::image {

struct Checksums {
    std::uint16_t mainLinkCheck = 0;
    std::uint16_t mainAcc16 = 0;
    std::uint32_t mainAcc32 = 0;
    std::uint32_t mainCrc32Ti = 0;
    std::uint16_t infoLinkCheck = 0;
    std::uint16_t infoAcc16 = 0;
    std::uint16_t bslLinkCheck = 0;
    std::uint16_t bslAcc16 = 0;
    std::uint16_t nonmainLinkCheck = 0;
    std::uint16_t nonmainAcc16 = 0;
};

// Status-bar panels 0 and 1 after a main check.
struct ChecksumPanels {
    std::string file;
    std::string chip;
};

// Main check: sets the file-loaded flag, computes the main results, logs them.
ChecksumPanels mainCheck(ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums,
                         LogSink& log);

// NONMAIN CRCs, repair and sums (MSPM0 with NONMAIN blocks). A stored CRC that does not match
// its block is reported (unless warnings are suppressed) and rewritten.
struct NonmainCheck {
    bool bcrRepaired = false;
    bool bslRepaired = false;
};
NonmainCheck nonmainCheck(ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums,
                          LogSink& log, Operator& op, bool suppressWarnings);
// Whether NONMAIN bytes 4..5 say the chip is protected (anything but BB AA).
bool nonmainProtected(const ImageBuffers& image);
// Where the BCR block ends and its CRC sits: 0x5B and 0x5C, or 0xB3 and 0xB4 for the
// 180-byte block of variant bit 7.
std::uint32_t bcrEnd(const chip::ChipDescriptor& chip);

// Information check (MSP430 with information memory).
struct InfoCheck {
    bool anyProgrammed = false;         // a byte of the range differs from 0xFF
    bool protectedSegmentUsed = false;  // one of the top 64 bytes differs from 0xFF
};
InfoCheck infoCheck(const ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums,
                    LogSink& log);

// BSL check (MSP430): sets the BSL-present flag from the rows the BSL view shows, and the
// sums when present.
void bslCheck(ImageBuffers& image, const chip::ChipDescriptor& chip, Checksums& sums, LogSink& log);
// Rows of the BSL view: ((end - start) / 16 mod 256) + 1.
int bslRows(const chip::ChipDescriptor& chip);

// The two 16-bit words (and the display flag) for the target setup record.
struct DisplayWords {
    bool flag = false;
    std::uint16_t first = 0;
    std::uint16_t second = 0;
};
DisplayWords displayWords(int item, bool mspm0, const Checksums& sums, const ImageBuffers& image);

}  // namespace gf::image

// Image and region files: binary ranges and the TI-TXT text form.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "chip/descriptor.h"
#include "image/buffers.h"

namespace gf::image {

// The bytes of the binary image save: main buffer [0, main end] (for MSP430 the address
// space from 0, which the binary reader loads back to the same addresses).
std::span<const std::uint8_t> binaryImage(const ImageBuffers& image,
                                          const chip::ChipDescriptor& chip);

// TI-TXT image: the information block (MSPM0: the NONMAIN block, so that it reads back
// through the MSPM0 TI-TXT reader), then main flash, then "q".
std::string tiTxtImage(const ImageBuffers& image, const chip::ChipDescriptor& chip);

// TI-TXT of the BSL region, as many lines as the BSL view shows.
std::string tiTxtBsl(const ImageBuffers& image, const chip::ChipDescriptor& chip);

// The NONMAIN region file: NONMAIN buffer [0, segments x 128 - 1].
std::span<const std::uint8_t> nonmainRegion(const ImageBuffers& image,
                                            const chip::ChipDescriptor& chip);

}  // namespace gf::image

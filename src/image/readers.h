// Firmware file readers: Intel HEX, S-record, the two TI-TXT readers, binary and raw. Each
// takes the file's bytes and fills the image by the selected chip's map. Readers never
// write outside a buffer: bytes with no place are dropped and reported.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "chip/descriptor.h"
#include "image/buffers.h"

namespace gf::image {

// Record status of one Intel HEX or S-record line.
inline constexpr int RECORD_OK = 0;
inline constexpr int RECORD_BAD_START = 1;
inline constexpr int RECORD_BAD_TYPE = 2;
inline constexpr int RECORD_BAD_BASE_ADDRESS = 3;
inline constexpr int RECORD_BAD_CHECKSUM = 4;
inline constexpr int RECORD_UNKNOWN_TYPE = 5;
inline constexpr int RECORD_NO_PLACE = 10;

// The largest file the binary and raw readers take.
inline constexpr std::size_t kMaxRawFile = 0x100000;

struct LineError {
    int line;
    int status;
};

struct ReadResult {
    std::uint32_t acc32 = 0;
    std::uint32_t low = 0xFFFFFFFF;  // low > high: no data
    std::uint32_t high = 0;
    std::vector<LineError> errors;
    bool aborted = false;
    std::size_t droppedBytes = 0;  // bytes that had no place in the image
};

// Asked for every failing line: true goes on with the next line (OK), false stops (Abort).
using LineQuestion = std::function<bool(int line, int status)>;

ReadResult readIntelHex(std::span<const std::uint8_t> text, ImageBuffers& image,
                        const chip::ChipDescriptor& chip, const LineQuestion& ask);
ReadResult readSrecord(std::span<const std::uint8_t> text, ImageBuffers& image,
                       const chip::ChipDescriptor& chip, std::uint32_t baseOffset,
                       const LineQuestion& ask);
// TI-TXT: no per-line errors; the high end is always 0xFFFF.
ReadResult readTiTxtMsp430(std::span<const std::uint8_t> text, ImageBuffers& image);
ReadResult readTiTxtMspm0(std::span<const std::uint8_t> text, ImageBuffers& image,
                          const chip::ChipDescriptor& chip);
// Binary: the first 1 MiB into the main buffer from index 0. The range is the file's
// (low 0, high size - 1), or empty for an empty file.
ReadResult readBinary(std::span<const std::uint8_t> bytes, ImageBuffers& image);

// The value of one hex digit as the readers take it, without validation: 'A'..'Z' give
// c - 55, 'a'..'z' c - 87, anything else c - 48.
int hexDigit(std::uint8_t c);

}  // namespace gf::image

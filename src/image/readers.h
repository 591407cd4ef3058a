// Firmware file readers: Intel HEX, S-record, the two TI-TXT readers, binary, raw and ELF.
// Each takes the file's bytes and fills the image by the selected chip's map. Readers never
// write outside a buffer: bytes with no place are dropped and reported. Text lines end with
// CR, LF or CR LF alike.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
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
// TI-TXT has no checksum to catch a damaged line, so its characters are checked instead.
inline constexpr int RECORD_BAD_CHARACTER = 6;      // not a hex digit, or a digit without its pair
inline constexpr int RECORD_ADDRESS_TOO_LARGE = 7;  // an address beyond 32 bits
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
    std::size_t dataBytes = 0;     // data bytes the file holds, placed or not
    std::string error;             // a file the reader cannot take at all (ELF only)
    bool endRecord = false;        // Intel HEX: the end-of-file record was read

    // A file with no data at all (empty, only end or address records) loads nothing: it is
    // reported, never taken for a blank image.
    bool noData() const { return dataBytes == 0; }

    // The addresses the file's data names, adjacent runs joined, in file order (none for a
    // binary file, which names no address).
    std::vector<AddressRange> ranges;
    void addRange(std::uint64_t address, std::size_t count);
};

// Asked for every failing line: true goes on with the next line (OK), false stops (Abort).
using LineQuestion = std::function<bool(int line, int status)>;

ReadResult readIntelHex(std::span<const std::uint8_t> text, ImageBuffers& image,
                        const chip::ChipDescriptor& chip, const LineQuestion& ask);
ReadResult readSrecord(std::span<const std::uint8_t> text, ImageBuffers& image,
                       const chip::ChipDescriptor& chip, std::uint32_t baseOffset,
                       const LineQuestion& ask);
// TI-TXT: the high end is always 0xFFFF. A line with a character that is no hex digit, or an
// address beyond 32 bits, is a failing line as in the record formats (without a question,
// the reading stops there); data after a failing address line has no place and is dropped.
ReadResult readTiTxtMsp430(std::span<const std::uint8_t> text, ImageBuffers& image,
                           const LineQuestion& ask = {});
ReadResult readTiTxtMspm0(std::span<const std::uint8_t> text, ImageBuffers& image,
                          const chip::ChipDescriptor& chip, const LineQuestion& ask = {});
// Binary: the first 1 MiB into the main buffer from index 0. The range is the file's
// (low 0, high size - 1), or empty for an empty file.
ReadResult readBinary(std::span<const std::uint8_t> bytes, ImageBuffers& image);
// ELF (32-bit little-endian, MSP430 or ARM): the file bytes of every loadable segment at its
// physical (load) address, so initialised RAM data lands where its flash copy lives; the
// zero-filled tail of a segment (.bss) is not part of the image. A file that is no such ELF
// sets `error`.
ReadResult readElf(std::span<const std::uint8_t> file, ImageBuffers& image,
                   const chip::ChipDescriptor& chip);

// The value of one hex digit as the readers take it, without validation: 'A'..'Z' give
// c - 55, 'a'..'z' c - 87, anything else c - 48.
int hexDigit(std::uint8_t c);

}  // namespace gf::image

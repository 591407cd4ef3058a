#include "image/readers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace gf::image {

namespace {

constexpr std::array<std::int8_t, 256> makeDigits() {
    std::array<std::int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const int v = c >= 'A' && c <= 'Z' ? c - 55 : c >= 'a' && c <= 'z' ? c - 87 : c - 48;
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(v);
    }
    return t;
}
constexpr auto kDigits = makeDigits();

// One line of text, without its line end. Characters past the end read as NUL, so a short
// record decodes to garbage that its checksum then rejects, and nothing is read past it.
struct Line {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t at(std::size_t i) const { return i < size ? data[i] : 0; }
    // The byte of the two digits at i and i+1 (mod 256).
    std::uint8_t byteAt(std::size_t i) const {
        return static_cast<std::uint8_t>(kDigits[at(i)] * 16 + kDigits[at(i + 1)]);
    }
    bool equals(std::string_view s) const {
        return size == s.size() && std::memcmp(data, s.data(), size) == 0;
    }
};

// Calls onLine(line, number) for every line; a line ends with CR, LF or CR LF. Every line
// counts, blank ones too. onLine returns false to stop.
template <typename OnLine>
void forEachLine(std::span<const std::uint8_t> text, OnLine&& onLine) {
    const std::uint8_t* p = text.data();
    const std::uint8_t* end = p + text.size();
    // The next LF is kept between lines, so a file of CR-only lines is still scanned once.
    const std::uint8_t* nl = nullptr;
    bool nlKnown = false;
    int number = 0;
    while (p < end) {
        if (!nlKnown || (nl != nullptr && nl < p)) {
            nl = static_cast<const std::uint8_t*>(
                std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            nlKnown = true;
        }
        const std::uint8_t* lineEnd = nl != nullptr ? nl : end;
        const auto* cr = static_cast<const std::uint8_t*>(
            std::memchr(p, '\r', static_cast<std::size_t>(lineEnd - p)));
        const std::uint8_t* next = nl != nullptr ? nl + 1 : end;
        if (cr != nullptr) {
            next = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
            lineEnd = cr;
        }
        if (!onLine(Line{p, static_cast<std::size_t>(lineEnd - p)}, ++number)) {
            return;
        }
        p = next;
    }
}

void widenRange(ReadResult& r, std::uint32_t address, std::size_t count) {
    r.addRange(address, count);
    if (address < r.low) {
        r.low = address;
    }
    if (count > 0 && address + count > r.high) {
        r.high = static_cast<std::uint32_t>(address + count - 1);
    }
}

// Stores the data bytes of one record by the chip's map and returns the record status:
// RECORD_NO_PLACE when any byte had nowhere to go. The record's start address picks the
// buffer, and the record runs on in it (for MSP430 that is byte by byte at its address).
template <typename ByteAt>
int placeRecord(std::uint32_t address, std::size_t count, ByteAt byteAt, ImageBuffers& image,
                const chip::ChipDescriptor& chip, ReadResult& r) {
    // MSP430 places byte by byte, so a record without bytes has none that could lack a place;
    // MSPM0 judges the record by its start address.
    if (count == 0 && !chip.isMspm0()) {
        return RECORD_OK;
    }
    const auto where = ImageBuffers::locate(address, chip);
    if (!where) {
        r.droppedBytes += count;
        return RECORD_NO_PLACE;
    }
    if (where->region == Region::Nonmain) {
        image.nonmainFromFile = true;
    }
    const auto dest = image.buffer(where->region);
    std::size_t stored = 0;
    for (std::size_t i = 0; i < count && where->index + i < dest.size(); ++i, ++stored) {
        dest[where->index + i] = byteAt(i);
    }
    if (stored < count) {
        r.droppedBytes += count - stored;
        return RECORD_NO_PLACE;
    }
    return RECORD_OK;
}

class IntelHex {
  public:
    IntelHex(ImageBuffers& image, const chip::ChipDescriptor& chip, ReadResult& r)
        : image_(image), chip_(chip), r_(r) {}

    int parse(const Line& line) {
        if (line.at(0) != ':') {
            return RECORD_BAD_START;
        }
        const std::uint8_t count = line.byteAt(1);
        if (count == 0) {
            return RECORD_OK;
        }
        const std::uint8_t addrHigh = line.byteAt(3);
        const std::uint8_t addrLow = line.byteAt(5);
        const std::uint8_t type = line.byteAt(7);
        const std::uint32_t offset = static_cast<std::uint32_t>(addrHigh << 8 | addrLow);
        std::uint8_t sum = static_cast<std::uint8_t>(count + addrHigh + addrLow + type);
        switch (type) {
            case 0x02:
            case 0x04: {
                if (offset != 0) {
                    return RECORD_BAD_BASE_ADDRESS;
                }
                const std::uint8_t hi = line.byteAt(9);
                const std::uint8_t lo = line.byteAt(11);
                const std::uint32_t value = static_cast<std::uint32_t>(hi << 8 | lo);
                if (type == 0x02) {
                    segmentBase_ = value * 16;
                } else {
                    linearBase_ = value << 16;
                }
                sum = static_cast<std::uint8_t>(sum + hi + lo + line.byteAt(13));
                return sum == 0 ? RECORD_OK : RECORD_BAD_CHECKSUM;
            }
            case 0x00: {
                const std::uint32_t address = linearBase_ + segmentBase_ + offset;
                widenRange(r_, address, count);
                r_.dataBytes += count;
                // Decoded once into a record buffer: the sums and the placement read it
                // from there, which keeps a whole-file conversion fast.
                std::array<std::uint8_t, 256> data;
                if (line.size >= 9 + 2 * std::size_t{count}) {
                    const std::uint8_t* digits = line.data + 9;
                    for (std::size_t i = 0; i < count; ++i) {
                        data[i] = static_cast<std::uint8_t>(kDigits[digits[2 * i]] * 16 +
                                                            kDigits[digits[2 * i + 1]]);
                    }
                } else {
                    for (std::size_t i = 0; i < count; ++i) {
                        data[i] = line.byteAt(9 + 2 * i);
                    }
                }
                std::uint32_t acc = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    acc += data[i];
                }
                r_.acc32 += acc;
                sum = static_cast<std::uint8_t>(sum + acc);
                const int placed = placeRecord(
                    address, count, [&](std::size_t i) { return data[i]; }, image_, chip_, r_);
                sum = static_cast<std::uint8_t>(sum + line.byteAt(9 + 2 * std::size_t{count}));
                return sum != 0 ? RECORD_BAD_CHECKSUM : placed;
            }
            case 0x01:
                r_.endRecord = true;
                return RECORD_OK;
            case 0x03:
            case 0x05:
                return RECORD_OK;
            default:
                return RECORD_UNKNOWN_TYPE;
        }
    }

  private:
    ImageBuffers& image_;
    const chip::ChipDescriptor& chip_;
    ReadResult& r_;
    std::uint32_t segmentBase_ = 0;
    std::uint32_t linearBase_ = 0;
};

int parseSrecord(const Line& line, ImageBuffers& image, const chip::ChipDescriptor& chip,
                 std::uint32_t baseOffset, ReadResult& r) {
    if (line.at(0) != 'S') {
        return RECORD_BAD_START;
    }
    std::size_t addressBytes = 0;
    switch (line.at(1)) {
        case '1':
            addressBytes = 2;
            break;
        case '2':
            addressBytes = 3;
            break;
        case '3':
            addressBytes = 4;
            break;
        case '0':
        case '5':
        case '7':
        case '8':
        case '9':
            return RECORD_OK;
        default:
            return RECORD_BAD_TYPE;
    }
    const std::uint8_t count = line.byteAt(2);
    std::uint8_t sum = count;
    std::uint32_t recordAddress = 0;
    for (std::size_t i = 0; i < addressBytes; ++i) {
        const std::uint8_t b = line.byteAt(4 + 2 * i);
        recordAddress = recordAddress << 8 | b;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    const std::size_t length = count > addressBytes ? count - addressBytes - 1 : 0;
    const std::size_t dataAt = 4 + 2 * addressBytes;
    const std::uint32_t address = baseOffset + recordAddress;
    widenRange(r, address, length);
    r.dataBytes += length;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = line.byteAt(dataAt + 2 * i);
        r.acc32 += b;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    const int placed = placeRecord(
        address, length, [&](std::size_t i) { return line.byteAt(dataAt + 2 * i); }, image, chip,
        r);
    sum = static_cast<std::uint8_t>(sum + line.byteAt(dataAt + 2 * length));
    return sum != 0xFF ? RECORD_BAD_CHECKSUM : placed;
}

// The shared loop of the two record formats: short lines are skipped (but counted), each
// failing line is put to the operator.
template <typename Parse>
ReadResult readRecords(std::span<const std::uint8_t> text, const LineQuestion& ask, bool intelEnd,
                       ReadResult& r, Parse&& parse) {
    forEachLine(text, [&](const Line& line, int number) {
        if (line.size < 3) {
            return true;
        }
        if (intelEnd && (line.equals(":00000001FF") || line.equals(":00FFFF0101"))) {
            r.endRecord = true;
            return false;
        }
        const int status = parse(line);
        if (status != RECORD_OK) {
            r.errors.push_back({number, status});
            if (!ask || !ask(number, status)) {
                r.aborted = true;
                return false;
            }
        }
        return true;
    });
    return r;
}

bool blank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}

bool isHex(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

constexpr std::uint64_t kNoAddress = ~std::uint64_t{0};

// The address of a TI-TXT address line's digits, kNoAddress beyond 32 bits, or nothing
// when a character is no hex digit.
std::optional<std::uint64_t> tiTxtAddress(const Line& line, std::size_t i) {
    if (i >= line.size) {
        return std::nullopt;
    }
    std::uint64_t address = 0;
    for (; i < line.size; ++i) {
        if (!isHex(line.data[i])) {
            return std::nullopt;
        }
        // Leading zeros are allowed; only the value counts.
        if (address != kNoAddress) {
            address = address * 16 + static_cast<std::uint64_t>(kDigits[line.data[i]]);
            if (address > 0xFFFFFFFF) {
                address = kNoAddress;
            }
        }
    }
    return address;
}

// The bytes of a TI-TXT data line (pairs of hex digits, blanks between them), or false when
// a character is no hex digit or a digit has no pair.
bool tiTxtBytes(const Line& line, std::size_t i, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    while (i < line.size) {
        if (blank(line.data[i])) {
            ++i;
            continue;
        }
        if (!isHex(line.data[i]) || i + 1 >= line.size || !isHex(line.data[i + 1])) {
            return false;
        }
        bytes.push_back(line.byteAt(i));
        i += 2;
    }
    return true;
}

// The TI-TXT line loop; `place` stores the bytes of one data line starting at an address and
// returns false when the line is to be skipped whole (MSPM0 outside both regions).
template <typename Place>
ReadResult readTiTxt(std::span<const std::uint8_t> text, const LineQuestion& ask, Place&& place) {
    ReadResult r;
    // Wider than an address, so that a line running past 4 GiB cannot wrap to 0.
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
    forEachLine(text, [&](Line line, int number) {
        auto failed = [&](int status) {
            r.errors.push_back({number, status});
            if (!ask || !ask(number, status)) {
                r.aborted = true;
                return false;
            }
            return true;
        };
        std::size_t i = 0;
        while (i < line.size && blank(line.data[i])) {
            ++i;
        }
        // Trailing blanks are no digits: an address line "@F000 " means 0xF000.
        while (line.size > i && blank(line.data[line.size - 1])) {
            --line.size;
        }
        if (i >= line.size) {
            return true;
        }
        if (line.data[i] == 'q') {
            return false;
        }
        if (line.data[i] == '@') {
            const auto parsed = tiTxtAddress(line, i + 1);
            if (!parsed || *parsed == kNoAddress) {
                // What follows belongs to an address nobody knows: it has no place.
                address = kNoAddress;
                return failed(parsed ? RECORD_ADDRESS_TOO_LARGE : RECORD_BAD_CHARACTER);
            }
            address = *parsed;
            if (address < r.low) {
                r.low = static_cast<std::uint32_t>(address);
            }
            return true;
        }
        if (!tiTxtBytes(line, i, bytes)) {
            return failed(RECORD_BAD_CHARACTER);
        }
        r.dataBytes += bytes.size();
        if (address == kNoAddress) {
            r.droppedBytes += bytes.size();
            return true;
        }
        r.addRange(address, bytes.size());
        if (place(address, bytes, r)) {
            for (const std::uint8_t b : bytes) {
                r.acc32 += b;
            }
            address += bytes.size();
        }
        return true;
    });
    r.high = 0xFFFF;
    return r;
}

void storeRun(std::span<std::uint8_t> dest, std::uint64_t index,
              const std::vector<std::uint8_t>& bytes, ReadResult& r) {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (index + k < dest.size()) {
            dest[static_cast<std::size_t>(index + k)] = bytes[k];
        } else {
            ++r.droppedBytes;
        }
    }
}

}  // namespace

void ReadResult::addRange(std::uint64_t address, std::size_t count) {
    if (count == 0 || address > 0xFFFFFFFFULL) {
        return;
    }
    const auto last =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(address + count - 1, 0xFFFFFFFFULL));
    const auto first = static_cast<std::uint32_t>(address);
    // Records mostly follow each other: one run grows instead of one entry per record.
    if (!ranges.empty() && first >= ranges.back().first &&
        std::uint64_t{first} <= std::uint64_t{ranges.back().last} + 1) {
        ranges.back().last = std::max(ranges.back().last, last);
        return;
    }
    ranges.push_back({first, last});
}

int hexDigit(std::uint8_t c) {
    return kDigits[c];
}

ReadResult readIntelHex(std::span<const std::uint8_t> text, ImageBuffers& image,
                        const chip::ChipDescriptor& chip, const LineQuestion& ask) {
    ReadResult r;
    IntelHex hex(image, chip, r);
    return readRecords(text, ask, true, r, [&](const Line& line) { return hex.parse(line); });
}

ReadResult readSrecord(std::span<const std::uint8_t> text, ImageBuffers& image,
                       const chip::ChipDescriptor& chip, std::uint32_t baseOffset,
                       const LineQuestion& ask) {
    ReadResult r;
    return readRecords(text, ask, false, r, [&](const Line& line) {
        return parseSrecord(line, image, chip, baseOffset, r);
    });
}

ReadResult readTiTxtMsp430(std::span<const std::uint8_t> text, ImageBuffers& image,
                           const LineQuestion& ask) {
    return readTiTxt(
        text, ask,
        [&](std::uint64_t address, const std::vector<std::uint8_t>& bytes, ReadResult& r) {
            storeRun(image.main(), address, bytes, r);
            return true;
        });
}

ReadResult readTiTxtMspm0(std::span<const std::uint8_t> text, ImageBuffers& image,
                          const chip::ChipDescriptor& chip, const LineQuestion& ask) {
    return readTiTxt(
        text, ask,
        [&](std::uint64_t address, const std::vector<std::uint8_t>& bytes, ReadResult& r) {
            const auto where =
                address > 0xFFFFFFFF
                    ? std::nullopt
                    : ImageBuffers::locate(static_cast<std::uint32_t>(address), chip);
            if (!where) {
                return false;
            }
            storeRun(image.buffer(where->region), where->index, bytes, r);
            return true;
        });
}

ReadResult readBinary(std::span<const std::uint8_t> bytes, ImageBuffers& image) {
    ReadResult r;
    const std::size_t size = std::min(bytes.size(), kMaxRawFile);
    std::copy_n(bytes.begin(), size, image.main().begin());
    for (std::size_t i = 0; i < size; ++i) {
        r.acc32 += bytes[i];
    }
    if (size > 0) {
        r.low = 0;
        r.high = static_cast<std::uint32_t>(size - 1);
    }
    r.dataBytes = size;
    return r;
}

}  // namespace gf::image

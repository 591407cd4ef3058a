#include "base/checks.h"

#include <array>
#include <optional>

namespace gf::checks {
namespace {

// Slicing-by-8 tables for the reflected polynomial 0xEDB88320. Both CRCs share the same
// register (initial value all ones, reflected in and out); they differ only in the final
// inversion, so one engine serves both bit-identically to the bitwise definitions.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCrcTables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) != 0 ? (c >> 1) ^ 0xEDB88320U : c >> 1;
        }
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (std::size_t s = 1; s < 8; ++s) {
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFU];
        }
    }
    return t;
}

constexpr auto kCrcTables = makeCrcTables();

std::uint32_t crcRegister(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFU;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                      std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        c = kCrcTables[7][lo & 0xFFU] ^ kCrcTables[6][(lo >> 8) & 0xFFU] ^
            kCrcTables[5][(lo >> 16) & 0xFFU] ^ kCrcTables[4][lo >> 24] ^ kCrcTables[3][p[4]] ^
            kCrcTables[2][p[5]] ^ kCrcTables[1][p[6]] ^ kCrcTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        c = (c >> 8) ^ kCrcTables[0][(c ^ *p++) & 0xFFU];
    }
    return c;
}

// The bytes of [start, end] that exist in the buffer; nothing when end < start.
std::span<const std::uint8_t> clip(std::span<const std::uint8_t> data, std::uint32_t start,
                                   std::uint32_t end) {
    if (end < start || start >= data.size()) {
        return {};
    }
    const std::size_t last = std::min<std::size_t>(end, data.size() - 1);
    return data.subspan(start, last - start + 1);
}

bool refused(std::uint32_t start, std::uint32_t end) {
    return start > kMaxRangeIndex || end > kMaxRangeIndex || end < start;
}

}  // namespace

std::uint32_t byteSum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (const std::uint8_t b : data) {
        sum += b;
    }
    return sum;
}

std::uint16_t linkCheck(std::span<const std::uint8_t> data) {
    std::uint16_t v = 0;
    for (const std::uint8_t b : data) {
        const std::uint16_t feedback = (v & 1U) != 0 ? 0x4A12U : 0U;
        v = static_cast<std::uint16_t>((v >> 1) ^ b ^ feedback);
    }
    return v;
}

std::uint32_t crc32(std::span<const std::uint8_t> data) {
    return ~crcRegister(data);
}

std::uint32_t tiCrc32(std::span<const std::uint8_t> data) {
    return crcRegister(data);
}

std::uint32_t byteSum(std::span<const std::uint8_t> data, std::uint32_t start, std::uint32_t end) {
    return refused(start, end) ? 0 : byteSum(clip(data, start, end));
}

std::uint16_t linkCheck(std::span<const std::uint8_t> data, std::uint32_t start,
                        std::uint32_t end) {
    return refused(start, end) ? 0 : linkCheck(clip(data, start, end));
}

std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t start, std::uint32_t end) {
    return end < start ? 0 : crc32(clip(data, start, end));
}

std::uint32_t tiCrc32(std::span<const std::uint8_t> data, std::uint32_t start, std::uint32_t end) {
    return tiCrc32(clip(data, start, end));
}

}  // namespace gf::checks

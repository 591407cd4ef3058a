/*
 * Tests the checksum functions crc32, tiCrc32, linkCheck and byteSum. They are checked over whole
 * spans and over inclusive start..end ranges. The reference values are published check values, the
 * protocol's worked examples, erased-flash CRCs, and bitwise versions defined here. Bad or
 * out-of-buffer ranges must give fixed results rather than read outside the data.
 */
#include "base/checks.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using namespace gf::checks;

// Views the string's own bytes without copying; no terminating zero is included.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

constexpr std::string_view kCheckString = "123456789";

// Bitwise references written straight from the definitions, to hold the table-driven
// engine to them over lengths that exercise every slicing path.
std::uint32_t crc32Bitwise(std::span<const std::uint8_t> data, bool finalXor) {
    // Reflected CRC-32 with polynomial 0xEDB88320 from an all-ones register. finalXor true inverts
    // the result, as crc32 does; false returns the register as is, as tiCrc32 does.
    std::uint32_t c = 0xFFFFFFFF;
    for (std::uint8_t b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320 : c >> 1;
        }
    }
    return finalXor ? ~c : c;
}

std::uint16_t linkCheckBitwise(std::span<const std::uint8_t> data) {
    std::uint16_t v = 0;
    for (std::uint8_t b : data) {
        // The test of bit 0 uses the value before the shift, so 0x4A12 is folded in whenever the
        // bit shifted out was 1.
        v = static_cast<std::uint16_t>((v >> 1) ^ b ^ ((v & 1) ? 0x4A12 : 0));
    }
    return v;
}

std::uint32_t byteSumBitwise(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) {
        // Wraps modulo 2^32; the tests stay far below that.
        sum += b;
    }
    return sum;
}

std::uint32_t reflect32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        // Bit i moves to bit 31 - i, so reflect32(1) is 0x80000000.
        r |= ((v >> i) & 1U) << (31 - i);
    }
    return r;
}

// TI CRC32 as the vendor describes it: MSB-first table of 0x04C11DB7, bit-reversed input
// bytes, bit-reversed result.
std::uint32_t tiCrc32MsbFirst(std::span<const std::uint8_t> data) {
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) {
            c = (c & 0x80000000U) ? (c << 1) ^ 0x04C11DB7U : c << 1;
        }
        table[i] = c;
    }
    std::uint32_t reg = 0xFFFFFFFF;
    for (std::uint8_t b : data) {
        // Reflecting the byte as a 32-bit value puts its reversed bits in the top 8, and the shift
        // brings them back down to a byte.
        const std::uint8_t rev = static_cast<std::uint8_t>(reflect32(b) >> 24);
        reg = (reg << 8) ^ table[(reg >> 24) ^ rev];
    }
    // There is no final inversion, which is why this must equal crc32Bitwise with finalXor false.
    return reflect32(reg);
}

// Published check values: CRC catalogue entries CRC-32/ISO-HDLC and CRC-32/JAMCRC.
TEST(Checks, KnownAnswersOfTheCheckString) {
    EXPECT_EQ(crc32(bytes(kCheckString)), 0xCBF43926U);
    EXPECT_EQ(tiCrc32(bytes(kCheckString)), 0x340BC6D9U);
    // A range of 0..8 covers all nine characters, because both ends are included.
    EXPECT_EQ(crc32(bytes(kCheckString), 0, 8), 0xCBF43926U);
    EXPECT_EQ(tiCrc32(bytes(kCheckString), 0, 8), 0x340BC6D9U);
}

// The link check and byte sum of "abc" are the protocol's own worked example.
TEST(Checks, LinkCheckAndByteSumOfAbc) {
    EXPECT_EQ(linkCheck(bytes("abc"), 0, 2), 0x2543);
    // 0x61 + 0x62 + 0x63 = 294 = 0x126.
    EXPECT_EQ(byteSum(bytes("abc"), 0, 2), 0x126U);
}

// The restart request's packet and its link check, from the protocol's worked example.
TEST(Checks, LinkCheckOfTheRestartRequest) {
    const std::vector<std::uint8_t> packet{0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0, 0};
    // The range 0..9 covers all ten bytes, including the two trailing zeros.
    EXPECT_EQ(linkCheck(packet, 0, 9), 0x02CD);
}

TEST(Checks, BadAndEmptyRanges) {
    const std::vector<std::uint8_t> data(64, 0x5A);
    struct Case {
        std::uint32_t start, end;
    };
    // Start after end, a start of 0x1000000 or more, and an end of 0x1000000 each give 0.
    for (const Case c : {Case{5, 4}, Case{0x1000000, 0x1000001}, Case{0, 0x1000000}}) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        EXPECT_EQ(byteSum(data, c.start, c.end), 0U);
        EXPECT_EQ(linkCheck(data, c.start, c.end), 0);
    }
    EXPECT_EQ(crc32(data, 5, 4), 0U);
    // An empty range leaves the register at 0xFFFFFFFF; crc32 inverts that to 0, while tiCrc32
    // returns it untouched.
    EXPECT_EQ(tiCrc32(data, 5, 4), 0xFFFFFFFFU);
    EXPECT_EQ(linkCheck(std::span<const std::uint8_t>{}), 0);
}

TEST(Checks, RangesAreInclusive) {
    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5};
    // Indices 1 to 3 hold 2, 3 and 4, giving 9.
    EXPECT_EQ(byteSum(data, 1, 3), 9U);
    EXPECT_EQ(byteSum(data, 2, 2), 3U);
    EXPECT_EQ(crc32(data, 1, 3), crc32(std::span(data).subspan(1, 3)));
}

TEST(Checks, RangePastTheBufferReadsOnlyWhatExists) {
    const std::vector<std::uint8_t> data{1, 2, 3};
    // The end is clipped to the last byte, giving 2 + 3 = 5; a start past the data reads nothing.
    EXPECT_EQ(byteSum(data, 1, 0xFFFF), 5U);
    EXPECT_EQ(byteSum(data, 10, 20), 0U);
    EXPECT_EQ(tiCrc32(data, 10, 20), 0xFFFFFFFFU);
}

TEST(Checks, TableEnginesMatchTheBitwiseDefinitions) {
    std::vector<std::uint8_t> data(1031);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        // A fixed linear congruential sequence, so every run checks the same bytes.
        x = x * 1103515245U + 12345U;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    // Lengths sit just below, at and just above multiples of 8 up to 256, plus zero and the full
    // 1031 bytes.
    for (std::size_t len :
         {0U,  1U,  7U,  8U,   9U,   15U,  16U,  17U,  31U,  32U,  33U,  63U,  64U,
          65U, 79U, 80U, 127U, 128U, 129U, 191U, 192U, 255U, 256U, 257U, 1031U}) {
        const auto part = std::span<const std::uint8_t>(data).first(len);
        SCOPED_TRACE(len);
        EXPECT_EQ(crc32(part), crc32Bitwise(part, true));
        EXPECT_EQ(tiCrc32(part), crc32Bitwise(part, false));
        EXPECT_EQ(tiCrc32(part), tiCrc32MsbFirst(part));
        EXPECT_EQ(linkCheck(part), linkCheckBitwise(part));
        EXPECT_EQ(byteSum(part), byteSumBitwise(part));
    }
}

// Blank CRCs of erased MSPM0 flash: the TI CRC32 of N KiB of 0xFF.
TEST(Checks, BlankFlashCrcs) {
    struct Case {
        std::size_t kib;
        std::uint32_t crc;
    };
    for (const Case c : {Case{4, 0x0EAB98F5}, Case{8, 0x4BD6CBCA}, Case{32, 0xE4BC1542},
                         Case{128, 0xEAB7FC33}, Case{256, 0x48F6B687}}) {
        // 4 KiB is 4096 bytes of 0xFF; a 256 KiB case builds 262144 bytes.
        const std::vector<std::uint8_t> blank(c.kib * 1024, 0xFF);
        EXPECT_EQ(tiCrc32(blank), c.crc) << c.kib << " KiB";
    }
}

}  // namespace

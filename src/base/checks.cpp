#include "base/checks.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

std::uint32_t crcSliced(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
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

#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x * (x^a mod P) for the low half plus x * (x^b mod P) for the high half, added to the next
// 16 bytes: folds 128 bits forward by a fixed distance.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Carry-less multiplication folding (the method of Intel's "Fast CRC Computation Using
// PCLMULQDQ"): 64 bytes are folded at a time, then 16, then reduced to 32 bits by Barrett
// reduction. The constants are powers of x modulo the reflected CRC-32 polynomial.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crcFolded(std::uint32_t crc,
                                                                 const std::uint8_t* p,
                                                                 std::size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
        p += 64;
        n -= 64;
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (n >= 16) {
        x1 = fold(x1, k3k4, load(p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64.
    __m128i x2r = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), x2r);
    // 64 bits to 32.
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), x2r);
    // Barrett reduction.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    const auto c = static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
    return crcSliced(c, p, n);
}

bool hasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

std::uint32_t crcRegister(std::span<const std::uint8_t> bytes) {
#if defined(__x86_64__)
    if (bytes.size() >= 64 && hasClmul()) {
        return crcFolded(0xFFFFFFFFU, bytes.data(), bytes.size());
    }
#endif
    return crcSliced(0xFFFFFFFFU, bytes.data(), bytes.size());
}

// The link check is linear: after k bytes the register is M^k(v) xor the sum of
// M^(k-1-i)(byte i), M being one step of the register. Tables of these maps take 16 bytes
// per step instead of one.
constexpr std::uint16_t linkStep(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 1) ^ ((v & 1U) != 0 ? 0x4A12U : 0U));
}

constexpr std::uint16_t linkSteps(std::uint16_t v, int n) {
    for (int i = 0; i < n; ++i) {
        v = linkStep(v);
    }
    return v;
}

constexpr int kLinkStride = 16;

struct LinkTables {
    std::array<std::array<std::uint16_t, 256>, 2> reg;              // M^16 of each register byte
    std::array<std::array<std::uint16_t, 256>, kLinkStride> input;  // M^(15-i) of byte i
};

constexpr LinkTables makeLinkTables() {
    LinkTables t{};
    for (std::uint16_t x = 0; x < 256; ++x) {
        t.reg[0][x] = linkSteps(x, kLinkStride);
        t.reg[1][x] = linkSteps(static_cast<std::uint16_t>(x << 8), kLinkStride);
        for (int i = 0; i < kLinkStride; ++i) {
            t.input[static_cast<std::size_t>(i)][x] = linkSteps(x, kLinkStride - 1 - i);
        }
    }
    return t;
}

constexpr LinkTables kLinkTables = makeLinkTables();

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
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    std::uint32_t sum = 0;
#if defined(__SSE2__)
    // psadbw adds 8 bytes into a 64-bit lane; 2^32 wrap-around keeps the 32-bit result exact.
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; n >= 16; n -= 16, p += 16) {
        acc = _mm_add_epi64(
            acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
    }
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si64(acc) +
                                     _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; n > 0; --n) {
        sum += *p++;
    }
    return sum;
}

std::uint16_t linkCheck(std::span<const std::uint8_t> data) {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    std::uint16_t v = 0;
    const LinkTables& t = kLinkTables;
    for (; n >= kLinkStride; n -= kLinkStride, p += kLinkStride) {
        // Two little-endian words: byte i of the block is bits 8i.. of its word; shifting
        // out of a register saves fifteen byte loads per block.
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, p + 8, 8);
        std::uint16_t a = 0;
        std::uint16_t b = 0;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 8; i += 2) {
            a ^= t.input[i][(lo >> (8 * i)) & 0xFF] ^ t.input[i + 1][(lo >> (8 * i + 8)) & 0xFF];
            b ^=
                t.input[i + 8][(hi >> (8 * i)) & 0xFF] ^ t.input[i + 9][(hi >> (8 * i + 8)) & 0xFF];
        }
        v = static_cast<std::uint16_t>(t.reg[0][v & 0xFF] ^ t.reg[1][v >> 8] ^ a ^ b);
    }
    for (; n > 0; --n) {
        v = static_cast<std::uint16_t>(linkStep(v) ^ *p++);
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

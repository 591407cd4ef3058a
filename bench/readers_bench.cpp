// Each firmware reader over a dense 1 MiB image, from text already in memory.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "base/strformat.h"
#include "chip/catalogue.h"
#include "chip/rules.h"
#include "image/readers.h"
#include "image/writers.h"

namespace {

using namespace gf;

// The descriptor is built once: chosen from its catalogue entry, with address ranges applied, then
// shared by the readers that take a chip.
const chip::ChipDescriptor& msp430() {
    static const chip::ChipDescriptor d = [] {
        chip::ChipDescriptor c;
        const auto e = chip::findChip("MSP430F5359");
        chip::chooseChip(c, "MSP430F5359", e->position, e->series->family);
        chip::applyRanges(c);
        return c;
    }();
    return d;
}

// These are 1 MiB of fixed-seed bytes. Every text form below encodes these same bytes, so all the
// readers parse equal data.
const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> b = [] {
        std::vector<std::uint8_t> v(1 << 20);
        std::mt19937 rng(3);
        for (auto& x : v) {
            x = static_cast<std::uint8_t>(rng());
        }
        return v;
    }();
    return b;
}

// 32 data bytes a line, as srec_cat writes them.
std::string intelHex() {
    std::string out;
    const auto& d = data();
    for (std::size_t at = 0; at < d.size(); at += 32) {
        // At every 64 KiB an extended-segment-address record (type 04) gives the upper address
        // bits. Its checksum is the two's complement of 2 + 4 plus the two segment bytes, hence
        // the 6.
        if (at % 0x10000 == 0) {
            const unsigned seg = static_cast<unsigned>(at >> 16);
            out += strformat(":02000004%04X%02X\n", seg,
                             (0x100 - (6 + (seg >> 8) + (seg & 0xFF))) & 0xFF);
        }
        // The sum starts with the byte count 32 and both address bytes; record type 00 adds
        // nothing. The checksum is the two's complement of the sum's low byte.
        unsigned sum = 32 + ((at >> 8) & 0xFF) + (at & 0xFF);
        out += strformat(":20%04X00", static_cast<unsigned>(at & 0xFFFF));
        for (std::size_t k = 0; k < 32; ++k) {
            out += strformat("%02X", d[at + k]);
            sum += d[at + k];
        }
        out += strformat("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    }
    out += ":00000001FF\n";
    return out;
}

std::string srecord() {
    std::string out;
    const auto& d = data();
    for (std::size_t at = 0; at < d.size(); at += 32) {
        // The count 0x25 = 37 covers 4 address bytes, 32 data bytes and the checksum, and is
        // itself summed. The S-record checksum is the ones' complement of the low byte.
        unsigned sum = 37;
        for (int k = 0; k < 4; ++k) {
            sum += (at >> (8 * k)) & 0xFF;
        }
        out += strformat("S325%08X", static_cast<unsigned>(at));
        for (std::size_t k = 0; k < 32; ++k) {
            out += strformat("%02X", d[at + k]);
            sum += d[at + k];
        }
        out += strformat("%02X\n", ~sum & 0xFF);
    }
    return out;
}

std::string tiTxt() {
    image::ImageBuffers img;
    // The writer formats the same bytes with main set to span all of them from address 0, so the
    // TI-TXT reader sees one dense range.
    std::copy(data().begin(), data().end(), img.main().begin());
    chip::ChipDescriptor d = msp430();
    d.mainStart = 0;
    d.mainEnd = static_cast<std::uint32_t>(data().size() - 1);
    return image::tiTxtImage(img, d);
}

template <typename Read>
void run(benchmark::State& state, const std::string& text, Read read) {
    image::ImageBuffers img;
    // The text is viewed as bytes in place, not copied.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (auto _ : state) {
        // The image buffer is reused across iterations. The result's acc32 is kept live so the
        // read is not optimised away.
        benchmark::DoNotOptimize(read(bytes, img).acc32);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void IntelHex(benchmark::State& s) {
    // Each text is built once, outside the timed loop.
    static const std::string text = intelHex();
    run(s, text, [](auto t, auto& img) { return image::readIntelHex(t, img, msp430(), {}); });
}
void Srecord(benchmark::State& s) {
    static const std::string text = srecord();
    run(s, text, [](auto t, auto& img) { return image::readSrecord(t, img, msp430(), 0, {}); });
}
void TiTxt(benchmark::State& s) {
    static const std::string text = tiTxt();
    run(s, text, [](auto t, auto& img) { return image::readTiTxtMsp430(t, img); });
}
void Binary(benchmark::State& s) {
    const std::string text(data().begin(), data().end());
    run(s, text, [](auto t, auto& img) { return image::readBinary(t, img); });
}

BENCHMARK(IntelHex);
BENCHMARK(Srecord);
BENCHMARK(TiTxt);
BENCHMARK(Binary);

}  // namespace

BENCHMARK_MAIN();

// The checks over a 2 MiB image, beside zlib's crc32 over the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/checks.h"

namespace {

// Builds the image once, on first use, from a fixed seed, so every benchmark checks identical
// bytes and the fill stays out of the timings.
const std::vector<std::uint8_t>& image() {
    static const std::vector<std::uint8_t> bytes = [] {
        // 2 << 20 is 2 097 152 bytes, that is 2 MiB.
        std::vector<std::uint8_t> b(2 << 20);
        std::mt19937 rng(7);
        for (auto& x : b) {
            x = static_cast<std::uint8_t>(rng());
        }
        return b;
    }();
    return bytes;
}

template <typename F>
void run(benchmark::State& state, F f) {
    const auto& bytes = image();
    for (auto _ : state) {
        // Keeps each result live so the compiler cannot drop the call being timed.
        benchmark::DoNotOptimize(f(bytes));
    }
    // Throughput is iterations times the image's size in bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void ZlibCrc32(benchmark::State& s) {
    // zlib's crc32 takes its length as uInt; 2 MiB fits.
    run(s, [](const auto& b) { return crc32(0, b.data(), static_cast<uInt>(b.size())); });
}
void ByteSum(benchmark::State& s) {
    run(s, [](const auto& b) { return gf::checks::byteSum(b); });
}
void LinkCheck(benchmark::State& s) {
    run(s, [](const auto& b) { return gf::checks::linkCheck(b); });
}
void Crc32(benchmark::State& s) {
    run(s, [](const auto& b) { return gf::checks::crc32(b); });
}
void TiCrc32(benchmark::State& s) {
    run(s, [](const auto& b) { return gf::checks::tiCrc32(b); });
}
// What the main check computes: link check, byte sum and TI CRC32 of the same range.
void MainCheck(benchmark::State& s) {
    run(s, [](const auto& b) {
        // XOR only joins the three results so that all three calls must run; the combined value
        // means nothing by itself.
        return gf::checks::linkCheck(b) ^ gf::checks::byteSum(b) ^ gf::checks::tiCrc32(b);
    });
}

BENCHMARK(ZlibCrc32);
BENCHMARK(ByteSum);
BENCHMARK(LinkCheck);
BENCHMARK(Crc32);
BENCHMARK(TiCrc32);
BENCHMARK(MainCheck);

}  // namespace

BENCHMARK_MAIN();

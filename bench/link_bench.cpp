// The per-block work of a transfer: framing, the receive path, building the requests.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/model.h"
#include "base/random.h"
#include "link/framing.h"
#include "link/receiver.h"
#include "link/requests.h"

namespace {

using namespace gf;
using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::size_t n) {
    Bytes b(n);
    std::mt19937 rng(11);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

void EncodeFrame4K(benchmark::State& state) {
    const Bytes packet = randomBytes(4106);
    Bytes out(link::maxFrameSize(packet.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(link::encodeFrame(packet, out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4106);
}

void DecodeFrame4K(benchmark::State& state) {
    const Bytes packet = randomBytes(4106);
    Bytes frame(link::maxFrameSize(packet.size()));
    frame.resize(link::encodeFrame(packet, frame, 0));
    Bytes in(frame.size()), out(link::kPacketBufferSize);
    for (auto _ : state) {
        std::copy(frame.begin(), frame.end(), in.begin());
        std::size_t inLength = in.size();
        std::size_t decoded = 0;
        benchmark::DoNotOptimize(link::decodeFrame(in, inLength, out, decoded));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4106);
}

// A 4 KiB data reply arriving in 2048-byte reads, as a real port delivers it.
void ReceivePathSplitBlocks(benchmark::State& state) {
    const Bytes packet = randomBytes(4106);
    Bytes frame(link::maxFrameSize(packet.size()));
    frame.resize(link::encodeFrame(packet, frame, 0));
    link::Receiver receiver;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < frame.size(); at += 2048) {
            const std::size_t n = std::min<std::size_t>(2048, frame.size() - at);
            receiver.receive(std::span(frame).subspan(at, n),
                             [&](std::span<const std::uint8_t>) { ++frames; });
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

// A box gone wrong floods its channel; the receive path must stay cheap per byte whatever
// arrives. Blocks of 64 bytes, the size of a USB full-speed packet, are the smallest reads a
// port delivers and so the most blocks for the bytes.
void receiveFlood(benchmark::State& state, const Bytes& stream) {
    constexpr std::size_t kBlock = 64;
    link::Receiver receiver;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kBlock) {
            const std::size_t n = std::min(kBlock, stream.size() - at);
            receiver.receive(std::span(stream).subspan(at, n),
                             [&](std::span<const std::uint8_t>) { ++frames; });
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["per_byte"] = benchmark::Counter(
        static_cast<double>(stream.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ReceiveFloodOfDelimiters(benchmark::State& state) {
    receiveFlood(state, Bytes(64 * 1024, link::kDelimiter));
}

// Random bytes: a delimiter now and then cuts short garbage frames.
void ReceiveFloodOfGarbage(benchmark::State& state) {
    receiveFlood(state, randomBytes(64 * 1024));
}

// One opening delimiter, then bytes that never close the frame.
void ReceiveFloodOfOneOpenFrame(benchmark::State& state) {
    Bytes stream(64 * 1024, 0x55);
    stream[0] = link::kDelimiter;
    receiveFlood(state, stream);
}

void BuildProgramMain(benchmark::State& state) {
    const Bytes image = randomBytes(0x200000);
    Bytes packet(link::kPacketBufferSize);
    Bytes framed(link::kFramedBufferSize);
    SeededRandom random(3);
    link::RecordValues record;
    record.mainStart = 0x4400;
    std::uint16_t position = 0;
    for (auto _ : state) {
        link::buildProgramMain(packet, position, record, image, {}, random);
        const std::size_t n = link::sealPacket(packet);
        benchmark::DoNotOptimize(link::encodeFrame(std::span(packet).first(n), framed));
        position = static_cast<std::uint16_t>((position + 4) % 512);
    }
}

void BuildScrambledSetupBlock(benchmark::State& state) {
    Bytes packet(link::kPacketBufferSize);
    SeededRandom random(4);
    const Bytes nonmain(1024, 0xFF);
    link::BlockValues block;
    block.nonmain = nonmain;
    for (auto _ : state) {
        benchmark::DoNotOptimize(link::buildLoadSetup(packet, link::RecordValues{}, block, random));
    }
}

struct StillClock : Clock {
    std::string timeText() const override { return "12:00:00"; }
    std::string dateText() const override { return "2026-12-12"; }
    void pause(int) override {}
};

// Ten boxes streaming status reports: what 100 000 log lines cost the model.
void AppendLogLines100k(benchmark::State& state) {
    StillClock clock;
    for (auto _ : state) {
        InfoLog log(clock);
        for (int i = 0; i < 100000; ++i) {
            log.channelLine(i % 10, "Do Main Flash Programming....");
        }
        benchmark::DoNotOptimize(log.size());
    }
}

BENCHMARK(EncodeFrame4K);
BENCHMARK(DecodeFrame4K);
BENCHMARK(ReceivePathSplitBlocks);
BENCHMARK(ReceiveFloodOfDelimiters);
BENCHMARK(ReceiveFloodOfGarbage);
BENCHMARK(ReceiveFloodOfOneOpenFrame);
BENCHMARK(BuildProgramMain);
BENCHMARK(BuildScrambledSetupBlock);
BENCHMARK(AppendLogLines100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

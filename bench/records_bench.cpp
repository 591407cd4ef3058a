// The record store: how long `add` keeps a channel waiting (with its 99th percentile, which
// decides the file's durability level), ten boxes' results at once, a store whose server is
// away, and the command line's queries over a large file. With GANGFLASH_BENCH_SERVER set to
// a postgresql:// URI, also `add` while records are being forwarded, and the forwarding rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "records/localstore.h"
#include "records/queries.h"
#include "records/sharedstore.h"
#include "sample_records.h"
#include "scratch_folder.h"

namespace {

using namespace gf;
using namespace gf::records;
using Clock = std::chrono::steady_clock;

// Times every call of `add` and reports the median, the 99th percentile and the worst.
template <typename Store>
void timeAdds(benchmark::State& state, Store& store) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    std::uint32_t serial = 0;
    for (auto _ : state) {
        const auto record = test::unitRecord(static_cast<int>(serial % 10) + 1, true, 0, serial);
        ++serial;
        const auto t0 = Clock::now();
        const std::string error = store.add(record);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
        state.counters["max_us"] = us.back();
    }
}

FileOptions durability(const benchmark::State& state) {
    return {.durability = state.range(0) ? Durability::Full : Durability::Normal};
}

// Arg 0: synchronous NORMAL; 1: FULL.
void AddLatency(benchmark::State& state) {
    test::ScratchFolder dir;
    std::string error;
    auto store = LocalStore::open(dir / "records.sqlite", error, durability(state));
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    timeAdds(state, *store);
}
BENCHMARK(AddLatency)->Arg(0)->Arg(1)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Ten boxes ending their cycles on the same tick: ten records in a row. A box's cycle takes
// a second or more, so one burst a second is the most a station ever asks.
void TenBoxesAtOnce(benchmark::State& state) {
    test::ScratchFolder dir;
    std::string error;
    auto store = LocalStore::open(dir / "records.sqlite", error, durability(state));
    std::uint32_t serial = 0;
    for (auto _ : state) {
        for (int channel = 1; channel <= 10; ++channel) {
            store->add(test::unitRecord(channel, channel != 3, channel == 3 ? 0x31 : 0, serial++));
        }
    }
    state.counters["bursts_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TenBoxesAtOnce)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(500)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A shared store whose server is not there: `add` must not notice.
void AddWithServerAway(benchmark::State& state) {
    test::ScratchFolder dir;
    std::string error;
    auto store = SharedStore::open((dir / "records.sqlite").string(),
                                   "postgresql://station@/records?host=" + dir.path().string(),
                                   {.station = "bench"}, error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    timeAdds(state, *store);
}
BENCHMARK(AddWithServerAway)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// `add` while the forwarder sends to a real server, then how fast the rest arrives.
void AddWhileForwarding(benchmark::State& state) {
    const char* uri = std::getenv("GANGFLASH_BENCH_SERVER");
    if (!uri) {
        state.SkipWithError("set GANGFLASH_BENCH_SERVER=postgresql://... to run");
        return;
    }
    test::ScratchFolder dir;
    std::string error;
    auto store = SharedStore::open((dir / "records.sqlite").string(), uri,
                                   {.station = "bench-" + dir.path().filename().string()}, error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    timeAdds(state, *store);
    const auto t0 = Clock::now();
    const bool all = store->waitForwarded(std::chrono::minutes(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["drain_ms"] = seconds * 1000;
    if (!all) {
        state.SkipWithError(store->forwarding().lastError.c_str());
    }
}
BENCHMARK(AddWhileForwarding)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// A year of a busy station: 100 000 units over ten channels.
const std::string& bigFile() {
    static test::ScratchFolder dir;
    static const std::string path = [] {
        const std::string file = (dir / "records.sqlite").string();
        RecordFile f(file, {});
        f.database().exec("BEGIN");
        for (std::uint32_t i = 0; i < 100000; ++i) {
            const bool ok = i % 17 != 0;
            f.insert(test::unitRecord(static_cast<int>(i % 10) + 1, ok, ok ? 0 : 0x30 + i % 3, i,
                                      "2026-03-" + std::to_string(10 + i / 10000) + " 08:00:00"));
        }
        f.database().exec("COMMIT");
        return file;
    }();
    return path;
}

void YieldOf100k(benchmark::State& state) {
    std::string error;
    bigFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(yieldReport(bigFile(), {}, error));
    }
}
BENCHMARK(YieldOf100k)->Unit(benchmark::kMillisecond);

void FindOneSerialIn100k(benchmark::State& state) {
    std::string error;
    bigFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(findRecords(bigFile(), {.serial = 54321}, error));
    }
}
BENCHMARK(FindOneSerialIn100k)->Unit(benchmark::kMicrosecond);

void LastDayNewestFirstOf100k(benchmark::State& state) {
    std::string error;
    bigFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            findRecords(bigFile(), {.since = "2026-03-19", .limit = 100}, error));
    }
}
BENCHMARK(LastDayNewestFirstOf100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

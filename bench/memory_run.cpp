// Resident size across a production run: ten in-process boxes, 1000 cycles each (10 000
// results), against the size of the log text the run produced.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bench.h"
#include "chip/catalogue.h"

namespace {

// The second field of /proc/self/statm is the resident page count, and the first is read only to
// skip it. Pages become KiB through the page size: with 4096-byte pages, 300 pages give 1200 KiB.
long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main() {
    using namespace gf;
    test::Bench bench;
    // Each of the ten boxes is named like a USB serial port and listed as present for findDevices.
    // Each one runs 1000 cycles.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "/dev/ttyUSB" + std::to_string(i);
        sim::BoxConfig config;
        config.cycles = 1000;
        bench.addBox(name, config);
        bench.systemPorts.push_back(name);
    }
    auto& station = bench.station();
    station.setCommandLineMode(true);
    const auto entry = chip::findChip("MSP430F5529");
    station.selectChip("MSP430F5529", entry->position, entry->series->family);
    station.checkMain();
    station.findDevices();
    bench.deliver();
    station.download();
    bench.runUntilIdle();
    // The baseline is taken after setup and download, so the growth shown covers only the
    // production cycles.
    const long before = residentKib();
    const InfoLog& log = station.model().log;
    std::size_t logBefore = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        logBefore += log.at(i).size();
    }
    // Rounds repeat while any box still has a cycle ready. Each ready box's report frames are
    // queued on its port, and deliver() then hands them to the station.
    for (bool any = true; any;) {
        any = false;
        for (int ch = 0; ch < 10; ++ch) {
            sim::Box& box = *bench.box(bench.port(ch).name());
            if (box.cycleReady()) {
                for (auto& frame : box.runCycle()) {
                    bench.port(ch).pending.push_back(std::move(frame));
                }
                any = true;
            }
        }
        bench.deliver();
    }
    const long after = residentKib();
    std::size_t logAfter = 0;
    // Log size is the total character count over all lines, measured before and after the cycles;
    // the difference is reported in KiB.
    for (std::size_t i = 0; i < log.size(); ++i) {
        logAfter += log.at(i).size();
    }
    const std::size_t lines = log.size();
    std::printf("results %u (OK %u, NG %u)\n",
                station.channels().totalOk + station.channels().totalNg, station.channels().totalOk,
                station.channels().totalNg);
    std::printf("log grew by %zu lines, %zu KiB of text\n", lines, (logAfter - logBefore) / 1024);
    std::printf("resident size grew by %ld KiB (from %ld to %ld KiB)\n", after - before, before,
                after);
    return 0;
}

// Arbitrary bytes from the programmers: blocks into a connected channel (running the
// operation the first byte names) and into a channel still waiting for identification.
#include <cstdint>
#include <span>

#include "app/station.h"
#include "chip/catalogue.h"

namespace {

using namespace gf;

// Accepts every non-empty write while open and never produces bytes itself. All incoming data
// enters through the listeners the fuzzer drives.
struct NullPort : link::Port {
    void open(const std::string&) override { open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool writeBlock(std::span<const std::uint8_t> bytes) override {
        return open_ && !bytes.empty();
    }
    bool open_ = false;
};

struct Ports : link::PortFactory, link::PortEnumerator {
    // Keeps each created port's listener in creation order. The loop below feeds listeners 0 and
    // 1.
    std::unique_ptr<link::Port> create(int, link::PortListener& l) override {
        listeners.push_back(&l);
        return std::make_unique<NullPort>();
    }
    std::vector<std::string> usablePorts() override { return {"a", "b"}; }
    std::vector<link::PortListener*> listeners;
};

struct StillClock : Clock {
    std::string timeText() const override { return "00:00:00"; }
    std::string dateText() const override { return "2026-01-01"; }
    void pause(int) override {}
};

struct Silent : Operator {
    void information(std::string_view) override {}
    bool confirm(std::string_view) override { return true; }
    void warning(std::string_view) override {}
    void beep() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Ports ports;
    StillClock clock;
    Silent op;
    SeededRandom random(1);
    Station station(ports, ports, clock, op, random, StationSetup{"/nonexistent", "/nonexistent"});
    station.setCommandLineMode(true);
    // Byte 0's low bit picks the chip. Byte 1 becomes channel 0's current operation, so any
    // operation code's reply handling can be reached.
    const bool mspm0 = (data[0] & 1) != 0;
    const auto entry = chip::findChip(mspm0 ? "MSPM0G3507xx" : "MSP430F5529");
    station.selectChip(entry->series->names[static_cast<std::size_t>(entry->position)],
                       entry->position, entry->series->family);
    station.findDevices();
    // The loaded-file flag and channel 0's connection are set directly, without a real load or
    // identification, so arriving blocks are handled as replies mid-operation.
    station.image().fileLoaded = true;
    ops::Channel& c = station.channels()[0];
    c.connected = true;
    c.currentOp = data[1];
    station.channels().progressStart(0, 0, station.chip().sizeKib);
    // The rest comes in blocks whose lengths the input chooses.
    std::size_t at = 2;
    int turn = 0;
    while (at < size) {
        // The byte at at sets the block length, 1 + (byte % 97) * 23, which ranges from 1 to 2209;
        // a byte of 5 gives 116. The length is then cut to the bytes that remain.
        const std::size_t length = std::min<std::size_t>(1 + data[at] % 97 * 23, size - at - 1 + 1);
        const std::size_t from = at + 1;
        const std::size_t n = std::min(length, size - std::min(from, size));
        if (n == 0) {
            break;
        }
        // Blocks alternate between the first and second listener created.
        ports.listeners[static_cast<std::size_t>(turn % 2)]->portReceived(
            std::span(data + from, n));
        // The timer tick runs on turns 3, 10, 17 and so on, so tick-driven handling interleaves
        // with arriving data.
        if (turn % 7 == 3) {
            station.timer1Tick();
        }
        at = from + n;
        ++turn;
    }
    return 0;
}

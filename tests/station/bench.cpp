/*
 * Runs a station against in-process boxes, with no real serial devices. The station creates its
 * ports through create(), and each becomes a LoopbackPort that passes every written block
 * synchronously to the box named by the port and queues any reply. deliver() then hands the queued
 * replies and hang-ups to the listeners outside the station's own calls. runUntilIdle() alternates
 * Timer1 ticks with delivery until no channel is busy. Each Bench owns a temporary folder, used as
 * both config and program folder, and removes it on destruction.
 */
#include "bench.h"

#include <unistd.h>
#include <fstream>
#include <stdexcept>

#include "base/fileio.h"
#include "base/strformat.h"
#include "chip/catalogue.h"
#include "ops/driverfile.h"

namespace gf::test {

// Refuses a second open, a name with no box, and a name already in the bench's inUse_ set (insert
// reports a duplicate as false), so two ports cannot share one box.
void LoopbackPort::open(const std::string& name) {
    if (isOpen()) {
        throw link::ECommsError(link::ECommsError::kAlreadyOpen);
    }
    if (bench_.box(name) == nullptr) {
        throw link::ECommsError::openFailed(name, name + ": No such file or directory");
    }
    if (!bench_.inUse_.insert(name).second) {
        throw link::ECommsError::openFailed(name, name + ": in use by another program");
    }
    name_ = name;
}

// Frees the name and drops undelivered replies. Resetting hangUpReported lets a reopened port
// report a later hang-up again.
void LoopbackPort::close() {
    if (isOpen()) {
        bench_.inUse_.erase(name_);
        name_.clear();
        pending.clear();
        hangUpReported = false;
    }
}

// The box answers inside this call, but the reply is only queued; the listener is never called
// from here.
bool LoopbackPort::writeBlock(std::span<const std::uint8_t> bytes) {
    if (!isOpen() || bytes.empty()) {
        return false;
    }
    written.emplace_back(bytes.begin(), bytes.end());
    std::vector<std::uint8_t> out;
    bench_.box(name_)->receive(bytes, out);
    if (!out.empty()) {
        pending.push_back(std::move(out));
    }
    return true;
}

Bench::Bench() {
    // pid plus a counter keeps folders distinct, for example gangflash-bench-4242-1 and then -2 in
    // the same process.
    static int serial = 0;
    folder = std::filesystem::temp_directory_path() /
             strformat("gangflash-bench-%d-%d", static_cast<int>(::getpid()), ++serial);
    std::filesystem::create_directories(folder);
    station_ = std::make_unique<Station>(*this, *this, clock, op, random,
                                         StationSetup{folder, folder, &records, "bench"});
}

Bench::~Bench() {
    // The station goes before its folder is removed; the error_code form keeps a failed removal
    // from throwing.
    station_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

sim::Box& Bench::addBox(const std::string& name, sim::BoxConfig config) {
    // operator[] replaces any box already registered under the same name.
    auto& slot = boxes_[name];
    slot = std::make_unique<sim::Box>(std::move(config));
    return *slot;
}

sim::Box& Bench::addSystemBox(int i, sim::BoxConfig config) {
    systemPorts.push_back(device(i));
    return addBox(device(i), std::move(config));
}

void Bench::selectChip(std::string_view name) {
    const auto entry = chip::findChip(name);
    if (!entry) {
        throw std::invalid_argument("no chip named " + std::string(name));
    }
    station_->selectChip(name, entry->position, entry->series->family);
}

std::vector<std::uint8_t> Bench::installDriver() {
    const std::array<std::uint8_t, 16> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<std::uint8_t> data(500, 0x42);
    auto file =
        ops::makeDriverFile(data, {{{64, 10}, {74, 10}, {84, 10}, {94, 10}, {104, 10}}}, key);
    std::filesystem::create_directories(folder / ops::kDriverFolder);
    // A non-empty return is an error text, thrown as runtime_error.
    const std::string error =
        writeFileAtomically(folder / ops::kDriverFolder / ops::kDriverFile, file);
    if (!error.empty()) {
        throw std::runtime_error(error);
    }
    return file;
}

sim::Box* Bench::box(const std::string& name) {
    const auto it = boxes_.find(name);
    return it == boxes_.end() ? nullptr : it->second.get();
}

void Bench::writeConfig(const std::string& text) {
    std::ofstream(folder / "ConfigDvg.ini") << text;
}

std::unique_ptr<link::Port> Bench::create(int, link::PortListener& listener) {
    auto port = std::make_unique<LoopbackPort>(*this, listener);
    ports_.push_back(port.get());
    return port;
}

// Each pass hands over at most one block per port, in the order the ports were created. Passes
// repeat until one does nothing, because a listener may write while it handles a block and queue
// new replies. A hang-up is reported only when the port's queue is empty, and once per open.
void Bench::deliver() {
    for (bool any = true; any;) {
        any = false;
        for (LoopbackPort* p : ports_) {
            if (!p->pending.empty()) {
                const std::vector<std::uint8_t> block = std::move(p->pending.front());
                p->pending.pop_front();
                p->listener().portReceived(block);
                any = true;
            } else if (p->isOpen() && !p->hangUpReported && box(p->name())->hungUp()) {
                p->hangUpReported = true;
                p->listener().portHungUp();
                any = true;
            }
        }
    }
}

// Delivers once before checking, then ticks and delivers until channels 0 to 9 are all idle or
// maxTicks ticks have run.
void Bench::runUntilIdle(int maxTicks) {
    deliver();
    for (int t = 0; t < maxTicks; ++t) {
        bool busy = false;
        for (int ch = 0; ch < 10; ++ch) {
            busy = busy || station_->channels()[ch].busy;
        }
        if (!busy) {
            return;
        }
        station_->timer1Tick();
        deliver();
    }
}

std::vector<std::string> Bench::channelLog(int channel) {
    const std::string prefix = " C" + std::to_string(channel + 1) + ": ";
    std::vector<std::string> texts;
    for (const std::string& line : log()) {
        const std::size_t at = line.find(prefix);
        // For channel 0 the prefix is " C1: ". With the time "12:34:56", the line "> 12:34:56 C1:
        // done" has the prefix at 2 + 8 = 10, giving "done".
        if (line.starts_with("> ") && at == 2 + clock.time.size()) {
            texts.push_back(line.substr(at + prefix.size()));
        }
    }
    return texts;
}

void Bench::ticks(int n) {
    // Nothing is delivered between these ticks; replies stay queued until deliver() or
    // runUntilIdle().
    for (int i = 0; i < n; ++i) {
        station_->timer1Tick();
    }
}

}  // namespace gf::test

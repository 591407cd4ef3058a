// A station on a test bench: in-process virtual programmer boxes behind loopback ports, a
// clock that never sleeps, an operator who always answers OK, ticks by hand.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/station.h"
#include "ops/numbering.h"
#include "sim/box.h"

namespace gf::test {

class FakeClock : public Clock {
  public:
    std::string timeText() const override { return time; }
    std::string dateText() const override { return date; }
    void pause(int milliseconds) override { pauses.push_back(milliseconds); }

    std::string time = "12:34:56";
    std::string date = "2026-12-12";
    std::vector<int> pauses;
};

class RecordingOperator : public Operator {
  public:
    void information(std::string_view text) override { informations.emplace_back(text); }
    bool confirm(std::string_view text) override {
        questions.emplace_back(text);
        return answerOk;
    }
    void warning(std::string_view text) override { warnings.emplace_back(text); }
    void beep() override { ++beeps; }

    std::vector<std::string> informations;
    std::vector<std::string> questions;
    std::vector<std::string> warnings;
    int beeps = 0;
    bool answerOk = true;
};

class Bench;

// A port wired straight to a virtual box. Replies wait in a queue until the bench delivers
// them, so the station never sees an event from inside its own call.
class LoopbackPort : public link::Port {
  public:
    LoopbackPort(Bench& bench, link::PortListener& listener) : bench_(bench), listener_(listener) {}
    ~LoopbackPort() override { close(); }

    void open(const std::string& name) override;
    void close() override;
    bool isOpen() const override { return !name_.empty(); }
    bool writeBlock(std::span<const std::uint8_t> bytes) override;

    const std::string& name() const { return name_; }
    link::PortListener& listener() { return listener_; }
    std::deque<std::vector<std::uint8_t>> pending;   // blocks on their way to the station
    std::vector<std::vector<std::uint8_t>> written;  // every block the station sent
    bool hangUpReported = false;

  private:
    Bench& bench_;
    link::PortListener& listener_;
    std::string name_;
};

class Bench : public link::PortFactory, public link::PortEnumerator {
  public:
    Bench();
    ~Bench() override;

    // A device that exists under this name, answered by a box.
    sim::Box& addBox(const std::string& name, sim::BoxConfig config = {});
    // The i-th USB serial device, "/dev/ttyUSB<i>".
    static std::string device(int i) { return "/dev/ttyUSB" + std::to_string(i); }
    // A box on device(i) that the system scan lists.
    sim::Box& addSystemBox(int i, sim::BoxConfig config = {});
    sim::Box& boxOn(int i) { return *box(device(i)); }
    // A catalogue chip chosen as the chip dialog chooses it (the name must be listed).
    void selectChip(std::string_view name);
    // A usable MSPM0 programming driver in the program folder (a chip applied after this
    // loads it); returns the file's bytes.
    std::vector<std::uint8_t> installDriver();
    // Writes ConfigDvg.ini into the station's config folder.
    void writeConfig(const std::string& text);

    std::unique_ptr<link::Port> create(int channel, link::PortListener& listener) override;
    std::vector<std::string> usablePorts() override { return systemPorts; }

    // Hands every waiting reply to the station, one block per reply, until all is quiet; a
    // box that has gone hangs up its port.
    void deliver();
    // Delivers and ticks Timer1 until no channel is busy (or the ticks run out).
    void runUntilIdle(int maxTicks = 20000);
    LoopbackPort& port(int channel) { return *ports_.at(static_cast<std::size_t>(channel)); }
    sim::Box* box(const std::string& name);

    Station& station() { return *station_; }
    std::vector<std::string> log() { return station_->model().log.lines(); }
    // Log lines of one channel, without time and prefix.
    std::vector<std::string> channelLog(int channel);
    void ticks(int n);

    FakeClock clock;
    RecordingOperator op;
    ops::MemoryRecordStore records;  // every unit the station recorded
    SeededRandom random{12345};
    std::vector<std::string> systemPorts;
    std::filesystem::path folder;

  private:
    friend class LoopbackPort;
    std::map<std::string, std::unique_ptr<sim::Box>> boxes_;
    std::set<std::string> inUse_;
    std::vector<LoopbackPort*> ports_;
    std::unique_ptr<Station> station_;
};

}  // namespace gf::test

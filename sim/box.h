// One virtual programmer box: fed the bytes the host sends, it answers as a box does on the
// wire. It identifies itself, takes the downloaded setup, driver and image, and programs a
// simulated target chip: erase, blank check, program, verify, reads, information, BSL and
// NONMAIN writes, lock bits and the debug-interface commands. Faults can be scripted.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/framing.h"
#include "link/protocol.h"
#include "link/receiver.h"
#include "link/setup.h"
#include "sim/faults.h"

namespace gf::sim {

struct BoxConfig {
    std::string identification{link::kDefaultIdentification};
    FaultPlan faults;
    int cycles = 0;  // production cycles the box runs by itself after a download and restart
};

// A chip the box programmed in a production cycle.
struct ProducedChip {
    bool ok = false;
    bool numbered = false;
    std::uint32_t serialLow = 0;
    std::uint32_t serialHigh = 0;
};

// The chip in the box's socket.
struct TargetChip {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x200000, 0xFF);
    std::vector<std::uint8_t> nonmain = std::vector<std::uint8_t>(0x4000, 0xFF);
    bool locked = false;
};

class Box {
  public:
    explicit Box(BoxConfig config = {});

    // Takes bytes from the host; appends the framed replies to `out`.
    void receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

    const BoxConfig& config() const { return config_; }
    int identificationsAnswered() const { return identifications_; }
    int requestsAnswered() const { return requests_; }
    // The box has gone (a hang-up fault): the host closes its line.
    bool hungUp() const { return hungUp_; }

    // Production cycles: ready after a valid download and a restart, while cycles remain and
    // the count limit allows. runCycle() programs the next chip and returns the framed
    // status reports of its stages, in order.
    bool cycleReady() const;
    std::vector<std::vector<std::uint8_t>> runCycle();
    const std::vector<ProducedChip>& produced() const { return produced_; }
    // Firmware received by upgrade blocks (64 KiB, reassembled), and whether an upgrade
    // finished.
    const std::vector<std::uint8_t>& firmware() const { return firmware_; }
    bool upgraded() const { return upgraded_; }

    TargetChip& target() { return target_; }
    const std::vector<std::uint8_t>& image() const { return image_; }
    bool setupValid() const { return setupValid_; }
    std::span<const std::uint8_t> setupRecord() const { return setup_; }
    const link::BlockValues& setupBlock() const { return setupBlock_; }

  private:
    void handleFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);
    void handleRequest(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& out);
    void replyIdentification(std::vector<std::uint8_t>& out);
    void reply(std::span<const std::uint8_t> request, std::uint8_t status,
               std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

    std::uint8_t refusal(std::span<const std::uint8_t> header,
                         std::span<const std::uint8_t> payload) const;
    bool consistent(std::span<const std::uint8_t> record) const;

    // Each returns the status; `data` receives a data reply's payload.
    std::uint8_t loadSetup(std::span<const std::uint8_t> request);
    std::uint8_t exec(std::uint16_t sub, std::span<const std::uint8_t> payload,
                      std::vector<std::uint8_t>& data);
    std::uint8_t programMain(std::uint16_t position, std::span<const std::uint8_t> payload);
    std::uint8_t verify(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& data);

    // Fields of the record a request carries (or of the downloaded setup).
    std::uint32_t mainStart(std::span<const std::uint8_t> record) const;
    std::uint32_t mainEnd(std::span<const std::uint8_t> record) const;
    bool mspm0(std::span<const std::uint8_t> record) const;

    BoxConfig config_;
    int identifications_ = 0;
    int requests_ = 0;
    bool hungUp_ = false;
    static constexpr std::size_t kMaxRequestFrame = link::maxFrameSize(link::kPacketBufferSize);
    link::Receiver receiver_{2 * kMaxRequestFrame, kMaxRequestFrame};
    std::array<std::uint8_t, link::kPacketBufferSize> packet_{};
    std::array<std::uint8_t, kMaxRequestFrame> frame_{};

    std::vector<std::uint8_t> statusReport(std::uint8_t stage, std::uint8_t result,
                                           std::uint16_t count, std::uint16_t total) const;

    std::array<std::uint8_t, link::kRecordSize> setup_{};
    link::BlockValues setupBlock_;  // the serial numbers and the count limit of the setup
    bool restarted_ = false;
    std::vector<std::uint8_t> firmware_ = std::vector<std::uint8_t>(0x10000, 0);
    bool upgraded_ = false;
    void takeFirmwareBlock(std::span<const std::uint8_t> request);
    std::vector<ProducedChip> produced_;
    std::vector<std::uint8_t> repeated_;  // a reply to send again before the next one
    std::array<std::uint8_t, 1024> setupNonmain_{};
    bool setupValid_ = false;
    std::vector<std::uint8_t> driver_;
    std::vector<std::uint8_t> image_ = std::vector<std::uint8_t>(0x200000, 0xFF);
    std::vector<std::uint8_t> dataFlash_ = std::vector<std::uint8_t>(0x10000, 0x00);
    TargetChip target_;
};

}  // namespace gf::sim

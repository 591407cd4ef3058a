// Hosts virtual programmer boxes on pseudo-terminals: the station opens the terminal side
// as it would a USB serial port; the host talks to each box through the master side. The
// host keeps time: reply delays, pacing at the wire rate, and hang-ups.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/box.h"

namespace gf::sim {

struct HostOptions {
    // Bytes take 11 bits at 1 Mbit/s each way, as on the real line (8N2 plus start bit).
    bool paced = false;
    // A production cycle's status reports are spread over this time.
    int cycleMs = 100;
    // Where a box that finished a firmware upgrade leaves what it received (box<N>.firmware),
    // so that what crossed the line can be compared with the upgrade file's image.
    std::string reportFolder;
};

class PtyHost {
  public:
    // Creates one pseudo-terminal per box; throws std::runtime_error naming the failing step.
    PtyHost(const std::vector<BoxConfig>& boxes, HostOptions options = {});
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    const std::vector<std::string>& devicePaths() const { return paths_; }

    // Serves all boxes until `stopFd` becomes readable.
    void run(int stopFd);

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
        std::size_t written = 0;
    };
    struct Slot {
        int master = -1;
        int slave = -1;  // held open so that the master never sees a hang-up between clients
        std::unique_ptr<Box> box;
        std::deque<Pending> pending;
        Clock::time_point receivedUntil{};  // when the bytes read so far have crossed the line
        Clock::time_point nextCycle{};
        bool firmwareReported = false;
    };
    void serviceCycles(Slot& slot);
    void serviceRead(Slot& slot);
    void serviceWrite(Slot& slot);
    void hangUp(Slot& slot);
    std::chrono::nanoseconds pollTimeout() const;

    HostOptions options_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::string> paths_;
};

}  // namespace gf::sim

// Hosts virtual programmer boxes on pseudo-terminals: the station opens the terminal side
// as it would a USB serial port; the host talks to each box through the master side.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/box.h"

namespace gf::sim {

class PtyHost {
  public:
    // Creates one pseudo-terminal per box; throws std::runtime_error naming the failing step.
    PtyHost(int boxes, const BoxConfig& config);
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    const std::vector<std::string>& devicePaths() const { return paths_; }

    // Serves all boxes until `stopFd` becomes readable.
    void run(int stopFd);

  private:
    struct Slot {
        int master = -1;
        int slave = -1;  // held open so that the master never sees a hang-up between clients
        Box box;
        std::vector<std::uint8_t> pending;  // replies not yet taken by the terminal
    };
    void serviceRead(Slot& slot);
    void serviceWrite(Slot& slot);

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::string> paths_;
};

}  // namespace gf::sim

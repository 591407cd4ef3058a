// The system's candidate programmer ports: USB serial adapters whose kernel driver is
// ftdi_sio (FTDI) or cp210x (Silicon Labs), found in sysfs, kept when they can be opened
// exclusively, in the order of their physical USB location so that a box keeps its
// channel across re-plugs and reboots.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "link/discovery.h"

namespace gf::posixio {

class SysfsPortScanner : public link::PortEnumerator {
  public:
    // The roots are parameters so that tests can hand in a tree of their own.
    explicit SysfsPortScanner(std::filesystem::path sysRoot = "/sys",
                              std::filesystem::path devRoot = "/dev")
        : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

    // Port names (bare device names such as "ttyUSB0") in channel order.
    std::vector<std::string> usablePorts() override;

    // Every adapter of the two driver families, free or not, in channel order.
    std::vector<std::string> adapters() const;

  private:
    bool canOpenExclusively(const std::string& name) const;

    std::filesystem::path sysRoot_;
    std::filesystem::path devRoot_;
};

// Compares paths with digit runs taken as numbers ("1-2" before "1-10").
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace gf::posixio

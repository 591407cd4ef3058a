// A station on a real machine: the system clock, a random source seeded from it and the
// sysfs port scanner. Each front end's driver adds its ports and the loop that ticks it.
#pragma once

#include "app/station.h"
#include "base/random.h"
#include "posixio/portscan.h"
#include "posixio/systemclock.h"

namespace gf::posixio {

class StationHost {
  public:
    StationHost(link::PortFactory& ports, Operator& op, StationSetup setup)
        : random_(clockSeed()), station_(ports, scanner_, clock_, op, random_, std::move(setup)) {}

    Station& station() { return station_; }

    // Timer1 and Timer2 of the window both run every 50 ms.
    static constexpr std::chrono::milliseconds kTickInterval{50};

  private:
    SystemClock clock_;
    SeededRandom random_;
    SysfsPortScanner scanner_;
    Station station_;
};

}  // namespace gf::posixio

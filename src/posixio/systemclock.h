// The station's clock on a real machine, and the wall-clock texts the command line writes
// beside the log (trace time stamps).
#pragma once

#include <cstdint>
#include <string>

#include "app/clock.h"

namespace gf::posixio {

// The local time as "HH:mm:ss", or "HH:mm:ss.zzz" with milliseconds.
std::string localTimeText(bool milliseconds = false);
// The local date as "yyyy-MM-dd".
std::string localDateText();
// A seed for the station's random source: the low bits of the milliseconds since the epoch.
std::uint32_t clockSeed();

class SystemClock : public Clock {
  public:
    std::string timeText() const override { return localTimeText(); }
    std::string dateText() const override { return localDateText(); }
    // Discovery's pauses are short and fixed; blocking the station for them keeps the order
    // of opening and asking exactly as on the wire.
    void pause(int milliseconds) override;
};

}  // namespace gf::posixio

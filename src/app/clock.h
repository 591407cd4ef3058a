// Local time for the log and file names, and the station's only waits. Injected so that
// tests run on their own time and never sleep.
#pragma once

#include <string>

namespace gf {

class Clock {
  public:
    virtual ~Clock() = default;
    // Long time format: "HH:mm:ss".
    virtual std::string timeText() const = 0;
    // Short date format: "yyyy-MM-dd".
    virtual std::string dateText() const = 0;
    // Blocks the station for a short, fixed wait (discovery's 50 ms and 10 ms pauses).
    virtual void pause(int milliseconds) = 0;
};

}  // namespace gf

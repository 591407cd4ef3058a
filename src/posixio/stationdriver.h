// Runs a station on a PollLoop: real serial ports, the system clock, and the two 50 ms
// timers that feed timer1Tick and timer2Tick. The loop must outlive the driver.
#pragma once

#include "posixio/pollloop.h"
#include "posixio/serialport.h"
#include "posixio/stationhost.h"

namespace gf::posixio {

// Serial ports watched by one loop.
class PollPortFactory : public link::PortFactory {
  public:
    explicit PollPortFactory(PollLoop& loop) : loop_(loop) {}
    std::unique_ptr<link::Port> create(int, link::PortListener& listener) override {
        return std::make_unique<SerialPort>(listener, loop_.watch());
    }

  private:
    PollLoop& loop_;
};

class StationDriver {
  public:
    // `ports` replaces the serial ports (tracing, tests); by default every channel gets a
    // SerialPort on `loop`.
    StationDriver(PollLoop& loop, Operator& op, StationSetup setup,
                  link::PortFactory* ports = nullptr);

    Station& station() { return host_.station(); }
    // startUp(), then both timers: Timer1 always, Timer2 for the deferred start.
    void start();
    // Timer1 only, for front ends that run the deferred start themselves.
    void startTimer1() { timer1_.start(); }

  private:
    PollPortFactory ports_;
    StationHost host_;
    PollLoop::Timer timer1_;
    PollLoop::Timer timer2_;
};

}  // namespace gf::posixio

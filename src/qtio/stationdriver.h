// Runs a station on the Qt event loop: real serial ports, the system clock, and the two
// 50 ms timers that feed timer1Tick and timer2Tick.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "posixio/stationhost.h"
#include "qtio/tcomm.h"

namespace gf::qtio {

class TCommFactory : public link::PortFactory {
  public:
    std::unique_ptr<link::Port> create(int, link::PortListener& listener) override {
        return std::make_unique<TComm>(listener);
    }
};

class StationDriver : public QObject {
  public:
    // `ports` replaces the serial ports (tracing, tests); by default every channel gets a TComm.
    StationDriver(Operator& op, StationSetup setup, link::PortFactory* ports = nullptr,
                  QObject* parent = nullptr);

    Station& station() { return host_.station(); }
    // startUp(), then both timers: Timer1 always, Timer2 for the deferred start.
    void start();
    // Timer1 only, for front ends that run the deferred start themselves.
    void startTimer1() { timer1_.start(); }

  private:
    TCommFactory ports_;
    posixio::StationHost host_;
    QTimer timer1_;
    QTimer timer2_;
};

}  // namespace gf::qtio

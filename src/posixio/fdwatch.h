// What a serial port needs of the event loop that drives it: to hear when its descriptor can
// be read or written, and to deliver an event after the one being handled. The window drives
// it with Qt's socket notifiers, the command line with poll(2).
#pragma once

#include <functional>

namespace gf::posixio {

// Called from the loop, never from inside a call made on the watch.
class FdHandler {
  public:
    virtual ~FdHandler() = default;
    // The descriptor can be read, or has hung up or failed (a read then tells which).
    virtual void readReady() = 0;
    // The descriptor takes writes again; only while writes are wanted.
    virtual void writeReady() = 0;
};

// One descriptor's watch. Level-triggered: a descriptor still readable after readReady is
// reported again, so a handler may take one block per call and let other ports have a turn.
class FdWatch {
  public:
    // Stops watching and drops calls posted and not yet delivered.
    virtual ~FdWatch() = default;
    // Reports readiness of `fd` to `handler` from now on: reads at once, writes once wanted.
    virtual void start(int fd, FdHandler& handler) = 0;
    // Whether writeReady is wanted; ignored while stopped.
    virtual void wantWrite(bool wanted) = 0;
    // Reports nothing more until the next start; safe from inside a handler's call.
    virtual void stop() = 0;
    // Runs `call` from the loop once the current event has been handled, stopped or not.
    virtual void post(std::function<void()> call) = 0;
};

}  // namespace gf::posixio

/*
 * Builds the poll-loop station, bound to the caller's port factory when one is given, else to
 * SerialPorts on the loop, and starts its two timers at kTickInterval.
 */
#include "posixio/stationdriver.h"

namespace gf::posixio {

// ports_ is declared, and so built, before host_, so the host can bind to it.
StationDriver::StationDriver(PollLoop& loop, Operator& op, StationSetup setup,
                             link::PortFactory* ports)
    : ports_(loop),
      host_(ports != nullptr ? *ports : ports_, op, std::move(setup)),
      timer1_(loop, StationHost::kTickInterval, [this] { station().timer1Tick(); }),
      timer2_(loop, StationHost::kTickInterval, [this] { station().timer2Tick(); }) {}

void StationDriver::start() {
    station().startUp();
    timer1_.start();
    timer2_.start();
}

}  // namespace gf::posixio

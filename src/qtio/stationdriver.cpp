/*
 * Builds the Qt station, bound to the caller's port factory or to TComm ports, and sets both
 * QTimers to kTickInterval; they only run once start or startTimer1 is called.
 */
#include "qtio/stationdriver.h"

namespace gf::qtio {

StationDriver::StationDriver(Operator& op, StationSetup setup, link::PortFactory* ports,
                             QObject* parent)
    : QObject(parent), host_(ports != nullptr ? *ports : ports_, op, std::move(setup)) {
    timer1_.setInterval(posixio::StationHost::kTickInterval);
    timer2_.setInterval(posixio::StationHost::kTickInterval);
    // With this as context, the connection ends when the driver is destroyed, so no tick reaches a
    // dead station.
    connect(&timer1_, &QTimer::timeout, this, [this] { station().timer1Tick(); });
    connect(&timer2_, &QTimer::timeout, this, [this] { station().timer2Tick(); });
}

void StationDriver::start() {
    station().startUp();
    timer1_.start();
    timer2_.start();
}

}  // namespace gf::qtio

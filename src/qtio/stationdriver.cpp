#include "qtio/stationdriver.h"

#include <QDateTime>

namespace gf::qtio {

StationDriver::StationDriver(Operator& op, StationSetup setup, link::PortFactory* ports,
                             QObject* parent)
    : QObject(parent),
      random_(static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch())),
      station_(ports != nullptr ? *ports : ports_, scanner_, clock_, op, random_,
               std::move(setup)) {
    timer1_.setInterval(50);
    timer2_.setInterval(50);
    connect(&timer1_, &QTimer::timeout, this, [this] { station_.timer1Tick(); });
    connect(&timer2_, &QTimer::timeout, this, [this] { station_.timer2Tick(); });
}

void StationDriver::start() {
    station_.startUp();
    timer1_.start();
    timer2_.start();
}

}  // namespace gf::qtio

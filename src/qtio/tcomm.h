// TComm: one serial port of the window, the POSIX serial port driven by QSocketNotifiers on
// the station's thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "posixio/serialport.h"

namespace gf::qtio {

// Readiness from two socket notifiers; posted calls are queued events of this object, so
// they die with it.
class NotifierWatch : public QObject, public posixio::FdWatch {
  public:
    void start(int fd, posixio::FdHandler& handler) override;
    void wantWrite(bool wanted) override;
    void stop() override;
    void post(std::function<void()> call) override;

  private:
    // Children of this object; retired with deleteLater because a port may stop watching
    // from inside one of their own activations.
    QSocketNotifier* read_ = nullptr;
    QSocketNotifier* write_ = nullptr;
};

class TComm : public posixio::SerialPort {
  public:
    explicit TComm(link::PortListener& listener)
        : SerialPort(listener, std::make_unique<NotifierWatch>()) {}
};

}  // namespace gf::qtio

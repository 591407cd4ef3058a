// The station's clock on a real machine.
#pragma once

#include <QDateTime>
#include <QThread>

#include "app/clock.h"

namespace gf::qtio {

class SystemClock : public Clock {
  public:
    std::string timeText() const override {
        return QTime::currentTime().toString("HH:mm:ss").toStdString();
    }
    std::string dateText() const override {
        return QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    }
    // Discovery's pauses are short and fixed; blocking the station for them keeps the order
    // of opening and asking exactly as on the wire.
    void pause(int milliseconds) override {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
};

}  // namespace gf::qtio

// TComm: one serial port of the station, a thin POSIX layer driven by QSocketNotifiers on
// the station's thread. Opens exclusively with the fixed line settings, writes from its own
// queue without blocking, and turns reads, line errors and hang-ups into PortListener
// events.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/port.h"
#include "qtio/serialline.h"

namespace gf::qtio {

class TComm : public QObject, public link::Port {
    Q_OBJECT

  public:
    // The largest block handed to portReceived at once.
    static constexpr std::size_t kReadBlockSize = 2048;

    explicit TComm(link::PortListener& listener, QObject* parent = nullptr);
    ~TComm() override;

    // A name with a '/' is a device path; a bare name ("COM4", "ttyUSB0") lives in /dev.
    void open(const std::string& name) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    bool writeBlock(std::span<const std::uint8_t> bytes) override;

    const std::string& commName() const { return name_; }
    static std::string devicePath(const std::string& name);
    // The speed the driver reports after opening; differs from 1 000 000 when an adapter
    // cannot run that fast and the driver clamped it.
    std::uint32_t lineSpeed() const override { return actualSpeed_; }
    // Whether queued bytes still wait for the device.
    bool writing() const { return !queue_.empty(); }
    // Bytes written to and read from the device since it was opened.
    std::uint64_t bytesSent() const { return bytesSent_; }
    std::uint64_t bytesReceived() const { return bytesReceived_; }

  private:
    void readReady();
    void writeReady();
    void flushQueue();
    void checkLineErrors();
    void hangUp();
    void stopWatching();

    link::PortListener& listener_;
    std::string name_;
    int fd_ = -1;
    // Children of this object; retired with deleteLater because a port may be closed from
    // inside one of their own activations.
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t headWritten_ = 0;  // bytes of queue_.front() already written
    bool hungUp_ = false;
    bool countersWatched_ = false;
    serialline::ErrorCounters counters_{};
    std::uint32_t actualSpeed_ = 0;
    std::uint64_t openCount_ = 0;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;  // tells a queued hang-up which opening it belongs to
};

}  // namespace gf::qtio

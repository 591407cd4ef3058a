// One serial port of the station, a thin POSIX layer on whatever event loop drives its
// FdWatch. Opens exclusively with the fixed line settings, writes from its own queue without
// blocking, and turns reads, line errors and hang-ups into PortListener events.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/port.h"
#include "posixio/fdwatch.h"
#include "posixio/serialline.h"

namespace gf::posixio {

class SerialPort : public link::Port, private FdHandler {
  public:
    // The largest block handed to portReceived at once.
    static constexpr std::size_t kReadBlockSize = 2048;

    SerialPort(link::PortListener& listener, std::unique_ptr<FdWatch> watch);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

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
    void readReady() override;
    void writeReady() override;
    void flushQueue();
    void checkLineErrors();
    void hangUp();

    link::PortListener& listener_;
    std::unique_ptr<FdWatch> watch_;
    std::string name_;
    int fd_ = -1;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t headWritten_ = 0;  // bytes of queue_.front() already written
    bool hungUp_ = false;
    bool countersWatched_ = false;
    serialline::ErrorCounters counters_{};
    std::uint32_t actualSpeed_ = 0;
    std::uint64_t openCount_ = 0;  // tells a posted hang-up which opening it belongs to
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
};

}  // namespace gf::posixio

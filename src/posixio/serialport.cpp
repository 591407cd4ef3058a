#include "posixio/serialport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace gf::posixio {
namespace {

std::string errnoText(int err) {
    return std::strerror(err);
}

}  // namespace

SerialPort::SerialPort(link::PortListener& listener, std::unique_ptr<FdWatch> watch)
    : listener_(listener), watch_(std::move(watch)) {}

SerialPort::~SerialPort() {
    close();
}

std::string SerialPort::devicePath(const std::string& name) {
    return name.find('/') != std::string::npos ? name : "/dev/" + name;
}

void SerialPort::open(const std::string& name) {
    if (isOpen()) {
        throw link::ECommsError(link::ECommsError::kAlreadyOpen);
    }
    name_ = name;
    const std::string path = devicePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw link::ECommsError::openFailed(name, path + ": " + errnoText(errno));
    }
    auto fail = [&](link::ECommsError error) {
        serialline::setExclusive(fd, false);
        ::close(fd);
        throw error;
    };
    if (::isatty(fd) == 0) {
        fail(link::ECommsError(link::ECommsError::kNotComm, path + ": not a terminal device"));
    }
    // flock keeps out other programs of any user; TIOCEXCL keeps out plain opens (but not
    // root's, hence both).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fail(link::ECommsError::openFailed(name, path + ": in use by another program"));
    }
    if (const int err = serialline::setExclusive(fd, true); err != 0) {
        fail(link::ECommsError::openFailed(name, path + ": " + errnoText(err)));
    }
    if (const int err = serialline::applyRaw8N2(fd, serialline::kBaudRate); err != 0) {
        fail(link::ECommsError(link::ECommsError::kSetupFailed, path + ": " + errnoText(err)));
    }
    // Modem lines and low latency are missing on some drivers (a pty has neither).
    serialline::clearDtrRts(fd);
    serialline::setLowLatency(fd);
    serialline::flushBoth(fd);
    serialline::Settings settings;
    actualSpeed_ = serialline::readSettings(fd, settings) == 0 ? settings.outputSpeed : 0;
    countersWatched_ = serialline::readErrorCounters(fd, counters_) == 0;

    fd_ = fd;
    hungUp_ = false;
    bytesSent_ = 0;
    bytesReceived_ = 0;
    ++openCount_;
    watch_->start(fd_, *this);
}

void SerialPort::close() {
    if (!isOpen()) {
        return;
    }
    watch_->stop();
    queue_.clear();
    headWritten_ = 0;
    // Only unread input is dropped: output the driver already holds is the last request of a
    // job (a restart, the end of an upgrade) and must still reach the box.
    serialline::flushInput(fd_);
    // Exclusive mode belongs to the terminal, not to this descriptor: another holder of the
    // device (a virtual programmer's own handle) would keep it set after we close.
    serialline::setExclusive(fd_, false);
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::writeBlock(std::span<const std::uint8_t> bytes) {
    if (!isOpen() || hungUp_ || bytes.empty()) {
        return false;
    }
    queue_.emplace_back(bytes.begin(), bytes.end());
    if (queue_.size() == 1) {
        flushQueue();
    }
    return true;
}

void SerialPort::flushQueue() {
    while (!queue_.empty()) {
        const auto& head = queue_.front();
        const ssize_t n = ::write(fd_, head.data() + headWritten_, head.size() - headWritten_);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                break;
            }
            // A failed write means the device is gone. The station may be inside the call
            // that queued the block, so the event is posted, not delivered from here.
            queue_.clear();
            headWritten_ = 0;
            watch_->stop();
            hungUp_ = true;
            watch_->post([this, opening = openCount_] {
                if (opening == openCount_ && isOpen()) {
                    listener_.portHungUp();
                }
            });
            return;
        }
        headWritten_ += static_cast<std::size_t>(n);
        bytesSent_ += static_cast<std::uint64_t>(n);
        if (headWritten_ == head.size()) {
            queue_.pop_front();
            headWritten_ = 0;
        }
    }
    watch_->wantWrite(!queue_.empty());
}

void SerialPort::writeReady() {
    flushQueue();
}

void SerialPort::checkLineErrors() {
    if (!countersWatched_) {
        return;
    }
    serialline::ErrorCounters now;
    if (serialline::readErrorCounters(fd_, now) != 0) {
        return;
    }
    std::uint32_t flags = 0;
    flags |= now.frame != counters_.frame ? link::kLineErrorFrame : 0;
    flags |= now.parity != counters_.parity ? link::kLineErrorParity : 0;
    flags |= now.overrun != counters_.overrun ? link::kLineErrorOverrun : 0;
    flags |= now.brk != counters_.brk ? link::kLineErrorBreak : 0;
    counters_ = now;
    if (flags != 0) {
        listener_.portLineError(flags);
    }
}

void SerialPort::readReady() {
    // One read per call: the watch is level-triggered, so more data brings another call, and
    // ten busy ports take turns.
    std::array<std::uint8_t, kReadBlockSize> block;
    const ssize_t n = ::read(fd_, block.data(), block.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        hangUp();
        return;
    }
    bytesReceived_ += static_cast<std::uint64_t>(n);
    const std::uint64_t opening = openCount_;
    // A line error arises while the bytes that carry it arrive, so it is reported first.
    checkLineErrors();
    if (opening != openCount_ || !isOpen() || hungUp_) {
        return;  // the listener closed the port
    }
    listener_.portReceived(
        std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(n)));
}

void SerialPort::hangUp() {
    if (hungUp_) {
        return;
    }
    hungUp_ = true;
    watch_->stop();
    listener_.portHungUp();
}

}  // namespace gf::posixio

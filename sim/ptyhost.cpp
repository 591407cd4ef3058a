/*
 * Serves each virtual box over its own pseudo-terminal pair, all from one thread. The constructor
 * opens a non-blocking master and the matching terminal side for each box, both in raw mode. run
 * then loops on ppoll: bytes read from a master go to its box, each reply the box makes is queued
 * with the time it falls due, and due replies are written out in order. When a box is ready to run
 * production cycles and nothing is queued, the cycle's reports are queued, spread over the cycle
 * time. pollTimeout wakes the loop at the earliest due time, and a box that hangs up loses both
 * descriptors once its queue is empty.
 */
#include "sim/ptyhost.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace gf::sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
    // strerror(errno) is read at once, so fail must be called straight after the call that set
    // errno.
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// One byte on the wire: start bit, 8 data bits, 2 stop bits at 1 Mbit/s.
constexpr std::chrono::nanoseconds kByteTime{11000};

}  // namespace

PtyHost::PtyHost(const std::vector<BoxConfig>& boxes, HostOptions options) : options_(options) {
    for (const BoxConfig& config : boxes) {
        slots_.push_back(std::make_unique<Slot>());
        Slot& s = *slots_.back();
        s.box = std::make_unique<Box>(config);
        // The master is non-blocking, so a read with nothing waiting, or a write to a full
        // terminal, returns at once instead of stalling every other box.
        s.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (s.master < 0) {
            fail("cannot create a pseudo-terminal");
        }
        if (::grantpt(s.master) != 0 || ::unlockpt(s.master) != 0) {
            fail("cannot unlock a pseudo-terminal");
        }
        const char* name = ::ptsname(s.master);
        if (name == nullptr) {
            fail("cannot name a pseudo-terminal");
        }
        // paths_ grows in box order, so devicePaths()[i] is box i's terminal, and writeConfig
        // numbers the boxes the same way.
        paths_.emplace_back(name);
        s.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (s.slave < 0) {
            fail(std::string("cannot open ") + name);
        }
        // Raw from the start, so nothing is echoed back before the station sets the line.
        termios t{};
        if (::tcgetattr(s.slave, &t) != 0) {
            fail(std::string("cannot read the settings of ") + name);
        }
        ::cfmakeraw(&t);
        ::tcsetattr(s.slave, TCSANOW, &t);
    }
}

PtyHost::~PtyHost() {
    for (auto& s : slots_) {
        hangUp(*s);
    }
}

// Closing both sides marks the slot dead: a master of -1 makes poll and the loop skip it. Queued
// replies are dropped.
void PtyHost::hangUp(Slot& s) {
    if (s.slave >= 0) {
        ::close(s.slave);
        s.slave = -1;
    }
    if (s.master >= 0) {
        ::close(s.master);
        s.master = -1;
    }
    s.pending.clear();
}

// How long poll may sleep: until the next reply or cycle report is due, to the nanosecond
// (pacing at 11 us a byte needs better than millisecond timing); -1 for no limit.
std::chrono::nanoseconds PtyHost::pollTimeout() const {
    // Example: replies due in 2 ms on one box and a cycle due in 30 ms on another give 2 ms. An
    // overdue time gives 0, so poll returns at once. A slot with nothing queued and no cycle ready
    // adds no limit.
    const auto now = Clock::now();
    std::chrono::nanoseconds timeout{-1};
    for (const auto& s : slots_) {
        if (s->master < 0) {
            continue;
        }
        Clock::time_point next;
        // A queued reply comes before a new cycle, so while anything is queued only the front
        // entry sets the time.
        if (!s->pending.empty()) {
            next = s->pending.front().due;
        } else if (s->box->cycleReady()) {
            next = s->nextCycle;
        } else {
            continue;
        }
        const auto wait =
            std::max<std::chrono::nanoseconds>(next - now, std::chrono::nanoseconds{0});
        timeout = timeout.count() < 0 ? wait : std::min(timeout, wait);
    }
    return timeout;
}

void PtyHost::run(int stopFd) {
    std::vector<pollfd> fds(slots_.size() + 1);
    for (;;) {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot& s = *slots_[i];
            const bool writeDue = !s.pending.empty() && s.pending.front().due <= now;
            // Each slot's entry sits at its index in slots_. A dead slot keeps fd -1, which poll
            // ignores. POLLOUT is asked for only once the front reply is due; otherwise a writable
            // terminal would wake the loop on every pass.
            fds[i] = {s.master,
                      static_cast<short>(s.master < 0 ? 0 : POLLIN | (writeDue ? POLLOUT : 0)), 0};
        }
        // The last entry is the stop descriptor.
        fds.back() = {stopFd, POLLIN, 0};
        const auto wait = pollTimeout();
        // The wait is split into seconds and the rest: 1 500 000 000 ns gives 1 s and 500 000 000
        // ns. A negative wait passes no timeout, so ppoll waits for an event.
        timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                    static_cast<long>(wait.count() % 1000000000)};
        if (::ppoll(fds.data(), fds.size(), wait.count() < 0 ? nullptr : &ts, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        // Any event on the stop descriptor ends serving. The signal itself is left unread.
        if (fds.back().revents != 0) {
            return;
        }
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            Slot& s = *slots_[i];
            if (s.master < 0) {
                continue;
            }
            if ((fds[i].revents & POLLIN) != 0) {
                serviceRead(s);
            }
            // Writes and cycles are tried on every pass, not only after an event, because they
            // fall due with time. The poll timeout is what wakes the loop for them.
            serviceWrite(s);
            serviceCycles(s);
            // The report is written at most once per box, and only when a report folder is set.
            if (s.box->upgraded() && !s.firmwareReported && !options_.reportFolder.empty()) {
                s.firmwareReported = true;
                const auto& firmware = s.box->firmware();
                // Written aside and renamed, so that a reader never sees half a report.
                const std::string path =
                    options_.reportFolder + "/box" + std::to_string(i + 1) + ".firmware";
                std::ofstream(path + ".part", std::ios::binary)
                    .write(reinterpret_cast<const char*>(firmware.data()),
                           static_cast<std::streamsize>(firmware.size()));
                // rename puts the finished file in place in one step.
                std::rename((path + ".part").c_str(), path.c_str());
            }
            // A hung-up box is closed only after its queue is empty, so the replies it gave before
            // hanging up still reach the station.
            if (s.box->hungUp() && s.pending.empty()) {
                hangUp(s);
            }
        }
    }
}

void PtyHost::serviceRead(Slot& slot) {
    std::array<std::uint8_t, 4096> buffer;
    const ssize_t n = ::read(slot.master, buffer.data(), buffer.size());
    // A read that finds nothing, would block, or fails is ignored here.
    if (n <= 0) {
        return;
    }
    const auto now = Clock::now();
    if (options_.paced) {
        // When paced, the bytes just read are counted as arriving back to back after the earlier
        // ones. Ten bytes read while the line is idle give receivedUntil = now + 110 us.
        slot.receivedUntil = std::max(slot.receivedUntil, now) + kByteTime * n;
    }
    std::vector<std::uint8_t> out;
    slot.box->receive(std::span(buffer.data(), static_cast<std::size_t>(n)), out);
    if (out.empty()) {
        return;
    }
    auto due =
        options_.paced ? slot.receivedUntil + kByteTime * static_cast<long>(out.size()) : now;
    due += std::chrono::milliseconds(slot.box->config().faults.delayMs);
    // A reply is never due earlier than the last one queued, so the queue stays in due order. This
    // matters because serviceWrite looks only at its front.
    if (!slot.pending.empty()) {
        due = std::max(due, slot.pending.back().due);
    }
    slot.pending.push_back({due, std::move(out), 0});
}

// A box that runs cycles by itself sends a cycle's stage reports spread over the cycle time,
// and starts the next cycle when the last report has gone.
void PtyHost::serviceCycles(Slot& slot) {
    const auto now = Clock::now();
    // Cycles wait until every reply and every earlier report has gone out.
    if (!slot.pending.empty() || now < slot.nextCycle || !slot.box->cycleReady()) {
        return;
    }
    const auto reports = slot.box->runCycle();
    // Example: cycleMs 100 and 4 reports give steps of 25 ms. The reports fall at +25, +50, +75
    // and +100 ms, and the next cycle at +125 ms.
    const auto step =
        std::chrono::milliseconds(options_.cycleMs) / static_cast<long>(reports.size());
    auto due = now;
    for (const auto& report : reports) {
        due += step;
        slot.pending.push_back({due, report, 0});
    }
    slot.nextCycle = due + step;
}

void PtyHost::serviceWrite(Slot& slot) {
    const auto now = Clock::now();
    while (!slot.pending.empty() && slot.pending.front().due <= now) {
        Pending& p = slot.pending.front();
        const ssize_t n =
            ::write(slot.master, p.bytes.data() + p.written, p.bytes.size() - p.written);
        // When the terminal is full (EAGAIN) or the write fails, the reply stays queued for a
        // later pass.
        if (n <= 0) {
            return;
        }
        p.written += static_cast<std::size_t>(n);
        if (p.written < p.bytes.size()) {
            return;
        }
        slot.pending.pop_front();
    }
}

}  // namespace gf::sim

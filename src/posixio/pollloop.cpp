/*
 * Runs descriptor watches, posted calls and timers on one thread around poll(2). Each round of
 * runOnce does one of two things: it delivers the calls posted so far and returns, or it polls
 * every started watch until the earliest running timer or the deadline, delivers readiness, and
 * then ticks the timers that are due. Watches and timers add themselves to the loop's lists when
 * built and leave them when destroyed. Each callback is preceded by a fresh lookup, so a handler
 * may stop, restart or destroy any of them in the middle of a round.
 */
#include "posixio/pollloop.h"

#include <poll.h>

#include <algorithm>

namespace gf::posixio {

class PollLoop::Watch : public FdWatch {
  public:
    // The watch registers here and is removed in the destructor, so the loop's list never holds a
    // destroyed watch.
    Watch(PollLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {
        loop_.watches_.push_back(this);
    }
    ~Watch() override { loop_.forget(this); }

    void start(int fd, FdHandler& handler) override {
        fd_ = fd;
        handler_ = &handler;
        writeWanted_ = false;
        // The new generation makes readiness polled under the previous start be ignored, and write
        // interest must be asked for again.
        ++generation_;
    }
    void wantWrite(bool wanted) override { writeWanted_ = handler_ != nullptr && wanted; }
    void stop() override {
        handler_ = nullptr;
        writeWanted_ = false;
    }
    void post(std::function<void()> call) override {
        // The call is tagged with the watch's id rather than a pointer. It is dropped if the watch
        // is destroyed first, but it still runs after a stop.
        loop_.posted_.push_back({id_, std::move(call)});
    }

    PollLoop& loop_;
    const std::uint64_t id_;
    int fd_ = -1;
    FdHandler* handler_ = nullptr;  // null while stopped
    bool writeWanted_ = false;
    // Tells a readiness polled before a stop and a new start from one of the new opening.
    std::uint64_t generation_ = 0;
};

std::unique_ptr<FdWatch> PollLoop::watch() {
    return std::make_unique<Watch>(*this, nextId_++);
}

PollLoop::Watch* PollLoop::find(std::uint64_t id) const {
    const auto it = std::find_if(watches_.begin(), watches_.end(),
                                 [id](const Watch* w) { return w->id_ == id; });
    return it != watches_.end() ? *it : nullptr;
}

void PollLoop::forget(const Watch* watch) {
    std::erase(watches_, watch);
}

bool PollLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    // done is checked before the first wait and after every round, and no round's poll waits past
    // the deadline.
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        runOnce(deadline);
    }
    return true;
}

bool PollLoop::runPosted() {
    if (posted_.empty()) {
        return false;
    }
    // Calls posted by these calls wait for the next round.
    std::vector<Posted> batch;
    batch.swap(posted_);
    for (Posted& p : batch) {
        if (find(p.watch) != nullptr) {
            p.call();
        }
    }
    return true;
}

void PollLoop::runOnce(Clock::time_point deadline) {
    // A round that ran posted calls neither polls nor ticks timers, so runUntil checks done right
    // after those calls.
    if (runPosted()) {
        return;
    }
    Clock::time_point wake = deadline;
    for (const Timer* t : timers_) {
        if (t->running_) {
            wake = std::min(wake, t->due_);
        }
    }
    struct Polled {
        std::uint64_t id;
        std::uint64_t generation;
    };
    std::vector<pollfd> fds;
    std::vector<Polled> polled;
    for (const Watch* w : watches_) {
        if (w->handler_ != nullptr) {
            const short events = static_cast<short>(POLLIN | (w->writeWanted_ ? POLLOUT : 0));
            fds.push_back({w->fd_, events, 0});
            polled.push_back({w->id_, w->generation_});
        }
    }
    // Rounded up, so that a timer is never polled for too early and then spun on.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
    const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
    // A poll that times out or fails delivers no readiness, but control still falls through to the
    // timers.
    if (::poll(fds.data(), fds.size(), timeout) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // An earlier handler of this round may have stopped, restarted or destroyed it.
            const auto current = [&]() -> Watch* {
                Watch* w = find(polled[i].id);
                return w != nullptr && w->handler_ != nullptr &&
                               w->generation_ == polled[i].generation
                           ? w
                           : nullptr;
            };
            // A hang-up or an error is for the reader to find out, as with Qt's notifiers.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                if (Watch* w = current()) {
                    w->handler_->readReady();
                }
            }
            if ((fds[i].revents & (POLLOUT | POLLERR)) != 0) {
                // Write readiness goes out only while it is still wanted, because the read handler
                // just run may have dropped the interest.
                if (Watch* w = current(); w != nullptr && w->writeWanted_) {
                    w->handler_->writeReady();
                }
            }
        }
    }
    const Clock::time_point now = Clock::now();
    // The loop iterates over a copy and skips timers that a tick has since destroyed, because a
    // tick may create or destroy timers.
    for (Timer* t : std::vector<Timer*>(timers_)) {
        if (std::find(timers_.begin(), timers_.end(), t) == timers_.end() || !t->running_ ||
            t->due_ > now) {
            continue;
        }
        // The due time steps by one interval to keep the rhythm, and jumps to now plus an interval
        // once ticks were missed. With an interval of 100, due 1000 and now 1050, it becomes 1100;
        // with now 1250, 1100 is still past, so it becomes 1350.
        t->due_ += t->interval_;
        if (t->due_ <= now) {
            t->due_ = now + t->interval_;
        }
        t->tick_();
    }
}

PollLoop::Timer::Timer(PollLoop& loop, std::chrono::milliseconds interval,
                       std::function<void()> tick)
    : loop_(loop), interval_(interval), tick_(std::move(tick)) {
    loop_.timers_.push_back(this);
}

PollLoop::Timer::~Timer() {
    std::erase(loop_.timers_, this);
}

void PollLoop::Timer::start() {
    running_ = true;
    // Starting again restarts the rhythm from now.
    due_ = Clock::now() + interval_;
}

}  // namespace gf::posixio

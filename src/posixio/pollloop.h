// A single-threaded event loop on poll(2) for the command line: descriptor watches for the
// serial ports, calls posted from inside an event, and periodic timers. It runs only inside
// runUntil, so a front end that never waits never starts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "posixio/fdwatch.h"

namespace gf::posixio {

class PollLoop {
  public:
    using Clock = std::chrono::steady_clock;

    PollLoop() = default;
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // A watch reported from this loop; the loop must outlive it.
    std::unique_ptr<FdWatch> watch();

    // Handles events until `done` holds (asked before waiting and after every round of
    // events) or `limit` has passed; true when `done` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // A call repeated every `interval` while started. Like a QTimer it keeps its rhythm: a
    // late tick does not shift the ones after it, and ticks missed while busy are not made up.
    class Timer {
      public:
        Timer(PollLoop& loop, std::chrono::milliseconds interval, std::function<void()> tick);
        ~Timer();
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;
        void start();
        void stop() { running_ = false; }

      private:
        friend class PollLoop;
        PollLoop& loop_;
        std::chrono::milliseconds interval_;
        std::function<void()> tick_;
        bool running_ = false;
        Clock::time_point due_{};
    };

  private:
    class Watch;
    friend class Watch;
    struct Posted {
        std::uint64_t watch;  // the id of the watch that posted it
        std::function<void()> call;
    };

    void runOnce(Clock::time_point deadline);
    bool runPosted();
    Watch* find(std::uint64_t id) const;
    void forget(const Watch* watch);

    // Watches and timers in creation order; their owners remove them when destroyed, and
    // a round of events looks each one up again by id before calling it.
    std::vector<Watch*> watches_;
    std::vector<Timer*> timers_;
    std::vector<Posted> posted_;
    std::uint64_t nextId_ = 1;
};

}  // namespace gf::posixio

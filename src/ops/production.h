// Programmer-driven cycles: the status reports a box sends while it programs chips by
// itself, the OK/NG counts and the totals, and the moment the production log is due.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/logsink.h"
#include "ops/channels.h"

namespace gf::ops {

inline constexpr std::uint32_t kResultsPerLogSave = 2000;

class Production {
  public:
    // `saveLog` writes the production log; it is called every 2000 results, and at every
    // result after a save that failed (it returns false) until one succeeds. `unitEnded` is
    // told of every cycle's result, once the channel's outcome says it.
    Production(Channels& channels, LogSink& log, std::function<bool()> saveLog,
               std::function<void(int channel)> unitEnded = {});

    // A decoded status report of a channel. It never touches the channel's operation, busy
    // flag or watchdog.
    void statusReport(int channel, std::span<const std::uint8_t> report);

  private:
    void recordResult();

    Channels& channels_;
    LogSink& log_;
    std::function<bool()> saveLog_;
    std::function<void(int)> unitEnded_;
};

}  // namespace gf::ops

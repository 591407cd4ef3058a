// A socket at a glance: what one channel's tile says (idle, busy with percent, OK, NG with
// the reason), judged from the channel's outcome alone, never from its gauge colour or log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ops/channels.h"

namespace gf::ops {

enum class SocketState : std::uint8_t {
    Idle,    // nothing has run since the boxes were found
    Busy,    // an operation or a box's own cycle is under way
    Done,    // a command that programs no unit (a download, a blank check) ended well
    Ok,      // the last unit was programmed and recorded good
    Ng,      // the last operation or unit failed
    Absent,  // the port could not be opened: no box to judge
};

struct SocketVerdict {
    SocketState state = SocketState::Idle;
    std::string words;  // "idle", "busy 42%", "OK", "NG: <reason>", ...
    int percent = 0;    // 0..100: how far a busy operation is; 100 once it ended well
    bool operator==(const SocketVerdict&) const = default;
};

SocketVerdict socketVerdict(const Channel& channel);

// Units counted on the station since it started, over every channel.
struct UnitTally {
    std::uint32_t ok = 0;
    std::uint32_t ng = 0;
};
UnitTally unitTotals(const Channels& channels);

// Whole percent of good units, rounded down so that one NG never shows as 100; nothing
// before the first unit.
std::optional<int> yieldPercent(std::uint32_t ok, std::uint32_t ng);

}  // namespace gf::ops

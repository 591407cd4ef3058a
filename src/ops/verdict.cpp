/*
 * Judges a channel's tile from its outcome alone. socketVerdict maps each outcome to a state,
 * words and a percent; it reads the gauge only while the channel is running and takes the NG text
 * from ngReason. unitTotals sums the units counted on every channel, and yieldPercent rates them.
 */
#include "ops/verdict.h"

#include "base/strformat.h"

namespace gf::ops {

namespace {

int gaugePercent(const Gauge& gauge) {
    // A gauge with no positive maximum reads 0; position 30 of maximum 60 reads 50.
    return gauge.maximum() <= 0 ? 0 : gauge.position() * 100 / gauge.maximum();
}

// The station's own failures (no answer, hung up, ...) are said by their code; the box's by
// the text shown for its status.
std::string ngReason(const Channel& c) {
    if (c.outcome != Outcome::Failed) {
        return std::string(outcomeRow(c.outcome).code);
    }
    if (!c.message.empty()) {
        return c.message;
    }
    return strformat("error 0x%.2x", c.status);
}

}  // namespace

SocketVerdict socketVerdict(const Channel& c) {
    switch (c.outcome) {
        case Outcome::NotTried:
            return {SocketState::Idle, "idle", 0};
        case Outcome::Running: {
            const int percent = gaugePercent(c.gauge);
            return {SocketState::Busy, strformat("busy %d%%", percent), percent};
        }
        case Outcome::Succeeded:
            // A success that ended a unit shows OK. A success that programmed no unit, such as a
            // download, shows done.
            return c.unitEnded ? SocketVerdict{SocketState::Ok, "OK", 100}
                               : SocketVerdict{SocketState::Done, "done", 100};
        case Outcome::NotOpened:
            return {SocketState::Absent, std::string(outcomeRow(c.outcome).code), 0};
        case Outcome::Failed:
        case Outcome::TimedOut:
        case Outcome::LineError:
        case Outcome::HungUp:
            break;
    }
    return {SocketState::Ng, "NG: " + ngReason(c), 0};
}

UnitTally unitTotals(const Channels& channels) {
    UnitTally total;
    for (int ch = 0; ch < kChannels; ++ch) {
        total.ok += channels[ch].unitsOk;
        total.ng += channels[ch].unitsNg;
    }
    return total;
}

std::optional<int> yieldPercent(std::uint32_t ok, std::uint32_t ng) {
    // The sum is taken in 64 bits, so two large 32-bit counts cannot wrap. For example, 199 OK and
    // 1 NG give 19900 / 200 = 99.
    const std::uint64_t units = std::uint64_t{ok} + ng;
    if (units == 0) {
        return std::nullopt;
    }
    return static_cast<int>(std::uint64_t{ok} * 100 / units);
}

}  // namespace gf::ops

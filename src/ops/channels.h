// The channel table: what each of the ten channels is doing, its progress bar and
// watchdog, and the routing of every reply to the handler of the running operation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/logsink.h"
#include "base/operator.h"
#include "link/port.h"
#include "link/protocol.h"
#include "link/requests.h"
#include "ops/gauge.h"
#include "ops/operation.h"
#include "ops/outcome.h"

namespace gf::ops {

inline constexpr int kChannels = 10;

// One row of the table. Plain data: the operations read and write it directly.
struct Channel {
    std::uint8_t currentOp = OP_IDLE;
    bool connected = false;
    bool busy = false;
    bool sequence = false;       // runs the automatic sequence: handlers chain, not finish
    bool timedProgress = false;  // the gauge counts watchdog ticks, not blocks
    std::uint16_t watchdog = 0;  // ticks of 50 ms left for the running operation
    // Ticks left before the running operation ends as timed out however its box answers:
    // replies reload the watchdog, so a box that keeps answering would otherwise never end.
    std::uint32_t deadline = 0;
    std::uint16_t transferTarget = 0;    // KiB the transfer must reach
    std::uint16_t transferPosition = 0;  // KiB acknowledged
    // How the last operation ended, with the programmer's status code (or one of the
    // station's, outcome.h) and the last text shown for the channel.
    Outcome outcome = Outcome::NotTried;
    int status = 0;
    std::string message;
    bool found = false;          // the box identified itself at the last discovery
    std::string identity;        // what it identified itself as
    bool downloaded = false;     // the current download ended well on this channel
    bool freshFirmware = false;  // upgraded since the last discovery
    // The box runs its own production cycles, so its status reports count: after a download,
    // a restart of monitoring or a discovery, until the station starts an operation itself.
    bool cycling = false;
    // A request was sent and its reply has not come yet; the first three header bytes of that
    // request, which a box that echoes them must echo.
    bool awaitingReply = false;
    std::array<std::uint8_t, 3> requestHead{};
    // The last request sent without waiting for its reply, whose late answer is dropped.
    bool unwaited = false;
    std::array<std::uint8_t, 3> unwaitedHead{};
    std::uint32_t requestsSent = 0;
    std::uint32_t okCount = 0;
    std::uint32_t ngCount = 0;
    std::uint32_t notRecorded = 0;  // units whose record could not be kept
    // Every unit recorded on the channel, whoever ran it (the box's own cycle or the
    // station's sequence, program or verify); okCount and ngCount above count box cycles only.
    std::uint32_t unitsOk = 0;
    std::uint32_t unitsNg = 0;
    // The outcome is a unit's result, not that of a download or another command that
    // programs no chip: only a unit is OK on its socket.
    bool unitEnded = false;
    Gauge gauge;

    link::Port* port = nullptr;  // owned by the station
    // Requests are built here and the reply that answers one is decoded into the same
    // buffer: the protocol is strictly request/reply per channel.
    std::array<std::uint8_t, link::kPacketBufferSize> packet{};
    std::size_t replyLength = 0;
    std::array<std::uint8_t, link::kFramedBufferSize> framed{};

    std::span<const std::uint8_t> reply() const { return {packet.data(), replyLength}; }
    // A box that identified itself (or finished the upgrade discovery gave it) and is still
    // there: the only kind the commands start anything on.
    bool usable() const { return connected && found; }
};

// A reply handler gets the reply status; further reply bytes are in the channel's packet.
using ReplyHandler = std::function<void(std::uint8_t status, int channel)>;
using StatusReportHandler = std::function<void(int channel, std::span<const std::uint8_t> report)>;

class Channels {
  public:
    Channels(LogSink& log, Operator& op);

    Channel& operator[](int channel) { return rows_.at(static_cast<std::size_t>(channel)); }
    const Channel& operator[](int channel) const {
        return rows_.at(static_cast<std::size_t>(channel));
    }

    // Counters shared by all channels.
    int channelCount = 1;  // channels the commands scan, from 0 up; at most 10
    std::uint32_t totalOk = 0;
    std::uint32_t totalNg = 0;
    std::uint32_t resultsSinceSave = 0;

    // Boxes that identified themselves (or were upgraded) at the last discovery.
    int foundCount() const;
    // Channels whose current download ended well.
    int downloadSuccesses() const;

    // The only ways an operation begins and ends on a channel. Ending sets the outcome, and
    // the gauge colour follows from it.
    void progressStart(int channel, std::uint16_t timeoutTicks, std::uint16_t transferTarget);
    void succeed(int channel);
    // Logs `text` for the channel and ends its operation with that outcome and status.
    void fail(int channel, Outcome outcome, int status, std::string_view text);
    // Finishes the channel (failed unless 0 or 6) and logs the status message, from the
    // MSPM0 message table when `mspm0`.
    void reportStatus(int channel, std::uint8_t status, bool mspm0);
    // A channel log line that also becomes the channel's message.
    void say(int channel, std::string_view text);
    // A channel outside any operation gets an outcome of its own (a port that did not open,
    // a box that did not answer): nothing runs, nothing is ended.
    void setOutcome(int channel, Outcome outcome, int status, std::string_view text);
    // Every channel back to "not tried", as at a new discovery.
    void clearOutcomes();

    // Timer1: timed progress and the watchdogs of busy channels.
    void watchdogTick();

    // Decodes a frame (delimiters included) into the channel's packet buffer; false when it
    // is undecodable. The reply is then channel.reply().
    bool decode(int channel, std::span<const std::uint8_t> frame);

    // One complete frame from a connected channel, delimiters included. A reply goes to the
    // running operation only when a request is waiting for it: one reply answers one
    // request, and what no request asked for is dropped. Returns true when the frame was
    // taken (a reply that answered, or a status report).
    bool dispatch(int channel, std::span<const std::uint8_t> frame);

    // The handler of the replies while a channel runs an operation code.
    void setRoute(std::uint8_t operation, ReplyHandler handler);
    void setStatusReportHandler(StatusReportHandler handler);
    // Told after an operation ended on a channel (its outcome, status and message set), with
    // the operation code that ran.
    void setEndedHandler(std::function<void(int channel, std::uint8_t operation)> handler) {
        ended_ = std::move(handler);
    }

    // Seals, frames and sends the request built in the channel's packet buffer, and waits
    // for its reply. False when the channel has no open port.
    bool send(int channel);
    // The same for a request no reply is expected to (a restart, the end of an upgrade).
    bool sendOnly(int channel);

    LogSink& log() { return log_; }

  private:
    void reportUndecodable(int channel);
    void finish(int channel, Outcome outcome, int status, std::optional<std::string_view> text);
    // Sends the request in the packet buffer; on failure ends a running operation.
    bool transmit(int channel);

    LogSink& log_;
    Operator& operator_;
    std::array<Channel, kChannels> rows_{};
    std::array<ReplyHandler, 256> routes_{};
    StatusReportHandler statusReport_;
    std::function<void(int, std::uint8_t)> ended_;
};

}  // namespace gf::ops

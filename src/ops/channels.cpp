#include "ops/channels.h"

#include <algorithm>

#include "link/framing.h"
#include "link/receiver.h"
#include "ops/messages.h"

namespace gf::ops {

Channels::Channels(LogSink& log, Operator& op) : log_(log), operator_(op) {}

namespace {
// A reply reloads the watchdog, so every operation also gets an overall deadline: its own
// time-out, the watchdog's reload, and half a second per KiB it moves.
constexpr std::uint32_t kDeadlineTicksPerKib = 10;

std::uint32_t operationDeadline(std::uint16_t timeoutTicks, std::uint16_t transferTarget) {
    return std::uint32_t{timeoutTicks} + kWatchdogOnReceive + kWatchdogDefault +
           kDeadlineTicksPerKib * transferTarget;
}
}  // namespace

int Channels::foundCount() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const Channel& c) { return c.found; }));
}

int Channels::downloadSuccesses() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const Channel& c) { return c.downloaded; }));
}

void Channels::progressStart(int channel, std::uint16_t timeoutTicks,
                             std::uint16_t transferTarget) {
    Channel& c = (*this)[channel];
    c.busy = true;
    c.cycling = false;
    c.outcome = Outcome::Running;
    c.status = 0;
    c.unitEnded = false;
    c.transferPosition = 0;
    c.transferTarget = transferTarget;
    c.deadline = operationDeadline(timeoutTicks, transferTarget);
    if (timeoutTicks != 0) {
        c.watchdog = timeoutTicks;
        c.timedProgress = true;
        c.gauge.setMaximum(timeoutTicks);
    } else {
        c.watchdog = kWatchdogDefault;
        c.timedProgress = false;
        c.gauge.setMaximum(transferTarget);
    }
    c.gauge.setPosition(2);  // a visible sliver at once
    c.gauge.setColour(GaugeColour::Blue);
}

namespace {
GaugeColour colourOf(Outcome o) {
    return o == Outcome::Succeeded || o == Outcome::Running || o == Outcome::NotTried
               ? GaugeColour::Blue
               : GaugeColour::Red;
}

void end(Channel& c, Outcome outcome, int status) {
    c.busy = false;
    c.awaitingReply = false;
    c.currentOp = OP_IDLE;
    c.watchdog = 0;
    c.deadline = 0;
    c.outcome = outcome;
    c.status = status;
    c.gauge.setColour(colourOf(outcome));
    c.gauge.setPosition(c.gauge.maximum());
}
}  // namespace

void Channels::finish(int channel, Outcome outcome, int status,
                      std::optional<std::string_view> text) {
    Channel& c = (*this)[channel];
    const std::uint8_t operation = c.currentOp;
    const bool running = c.busy;
    end(c, outcome, status);
    if (text) {
        say(channel, *text);
    }
    if (running && ended_) {
        ended_(channel, operation);
    }
}

void Channels::succeed(int channel) {
    finish(channel, Outcome::Succeeded, 0, std::nullopt);
}

void Channels::fail(int channel, Outcome outcome, int status, std::string_view text) {
    finish(channel, outcome, status, text);
}

void Channels::say(int channel, std::string_view text) {
    log_.channelLine(channel, text);
    (*this)[channel].message = text;
}

void Channels::setOutcome(int channel, Outcome outcome, int status, std::string_view text) {
    Channel& c = (*this)[channel];
    c.outcome = outcome;
    c.status = status;
    c.message = text;
    c.gauge.setColour(colourOf(outcome));
}

void Channels::clearOutcomes() {
    for (Channel& c : rows_) {
        c.outcome = Outcome::NotTried;
        c.status = 0;
        c.message.clear();
        c.unitEnded = false;
        c.found = false;
        c.downloaded = false;
        c.cycling = false;
        c.awaitingReply = false;
        c.unwaited = false;
        c.freshFirmware = false;
    }
}

void Channels::reportStatus(int channel, std::uint8_t status, bool mspm0) {
    if (link::isSuccess(status)) {
        operator_.beep();
        finish(channel, Outcome::Succeeded, 0, kSuccessMessage);
    } else {
        fail(channel, Outcome::Failed, status, statusMessage(status, mspm0));
    }
}

void Channels::watchdogTick() {
    for (int ch = 0; ch < kChannels; ++ch) {
        Channel& c = (*this)[ch];
        if (!c.busy) {
            continue;
        }
        if (c.timedProgress) {
            c.gauge.setPosition(c.gauge.position() + 1);
        }
        if (c.deadline > 0) {
            --c.deadline;
        }
        if (c.watchdog > 1 && c.deadline > 0) {
            --c.watchdog;
            continue;
        }
        fail(ch, Outcome::TimedOut, kStatusTimedOut, kTimeoutMessage);
    }
}

bool Channels::decode(int channel, std::span<const std::uint8_t> frame) {
    Channel& c = (*this)[channel];
    // The frame is copied so that decoding may consume it; it is at most one frame buffer.
    std::array<std::uint8_t, link::Receiver::kFrameSize> input;
    const std::size_t n = std::min(frame.size(), input.size());
    std::copy_n(frame.begin(), n, input.begin());
    std::size_t inLength = n;
    std::size_t decoded = 0;
    const bool ok = link::decodeFrame(std::span(input).first(n), inLength, c.packet, decoded) ==
                    link::STATUS_OK;
    c.replyLength = ok ? decoded : 0;
    return ok;
}

namespace {
// A box that echoes the request header in its reply (opcode and argument) must echo the
// request it was sent; a reply whose first byte is no request opcode comes from a box that
// does not echo, and is taken as it is.
bool answersRequest(const Channel& c) {
    const auto reply = c.reply();
    if (reply.size() < c.requestHead.size() || !link::isRequestOpcode(reply[0])) {
        return true;
    }
    return std::equal(c.requestHead.begin(), c.requestHead.end(), reply.begin());
}
}  // namespace

// Both message tables read the same below 192, so the undecodable status needs no chip.
void Channels::reportUndecodable(int channel) {
    reportStatus(channel, link::STATUS_UNDECODABLE, false);
}

bool Channels::dispatch(int channel, std::span<const std::uint8_t> frame) {
    Channel& c = (*this)[channel];
    if (!decode(channel, frame)) {
        if (c.awaitingReply) {
            reportUndecodable(channel);
        }
        return false;
    }
    if (c.packet[0] == link::MSG_STATUS) {
        if (!link::statusReportValid(c.reply())) {
            return false;
        }
        if (statusReport_) {
            statusReport_(channel, c.reply());
        }
        return true;
    }
    // The answer to a request nobody waited for (a restart, the end of an upgrade) answers
    // that request and no other.
    const auto reply = c.reply();
    if (c.unwaited && reply.size() >= c.unwaitedHead.size() &&
        std::equal(c.unwaitedHead.begin(), c.unwaitedHead.end(), reply.begin())) {
        c.unwaited = false;
        return false;
    }
    if (!c.awaitingReply) {
        return false;  // nothing asked for it: a repeated or late reply
    }
    if (!answersRequest(c) || !link::replyLengthConsistent(c.reply())) {
        reportUndecodable(channel);
        return false;
    }
    c.awaitingReply = false;
    c.watchdog = kWatchdogOnReceive;
    const std::uint8_t status = link::replyStatus(c.reply());
    if (const ReplyHandler& handler = routes_[c.currentOp]) {
        handler(status, channel);
    }
    return true;
}

void Channels::setRoute(std::uint8_t operation, ReplyHandler handler) {
    routes_[operation] = std::move(handler);
}

void Channels::setStatusReportHandler(StatusReportHandler handler) {
    statusReport_ = std::move(handler);
}

bool Channels::send(int channel) {
    Channel& c = (*this)[channel];
    if (!transmit(channel)) {
        return false;
    }
    std::copy_n(c.packet.begin(), c.requestHead.size(), c.requestHead.begin());
    c.awaitingReply = true;
    return true;
}

bool Channels::sendOnly(int channel) {
    Channel& c = (*this)[channel];
    if (!transmit(channel)) {
        return false;
    }
    // A box may answer it all the same, perhaps after the next request has gone out.
    std::copy_n(c.packet.begin(), c.unwaitedHead.size(), c.unwaitedHead.begin());
    c.unwaited = true;
    return true;
}

bool Channels::transmit(int channel) {
    Channel& c = (*this)[channel];
    c.awaitingReply = false;
    ++c.requestsSent;
    if (c.port != nullptr && c.port->isOpen() && link::sendRequest(*c.port, c.packet, c.framed)) {
        return true;
    }
    // An operation whose request never left would otherwise wait for its watchdog.
    if (c.busy) {
        fail(channel, Outcome::Failed, kStatusRefused,
             "The request was not sent: the port is closed or the request does not fit.");
    }
    return false;
}

}  // namespace gf::ops

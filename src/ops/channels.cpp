#include "ops/channels.h"

#include "link/framing.h"
#include "link/receiver.h"
#include "ops/messages.h"

namespace gf::ops {

Channels::Channels(LogSink& log, Operator& op, std::function<bool()> isMspm0)
    : log_(log), operator_(op), isMspm0_(std::move(isMspm0)) {}

void Channels::progressStart(int channel, std::uint16_t timeoutTicks,
                             std::uint16_t transferTarget) {
    Channel& c = (*this)[channel];
    c.busy = true;
    c.transferPosition = 0;
    c.transferTarget = transferTarget;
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

void Channels::finish(int channel, bool failed) {
    Channel& c = (*this)[channel];
    c.busy = false;
    c.currentOp = OP_IDLE;
    c.watchdog = 0;
    c.gauge.setColour(failed ? GaugeColour::Red : GaugeColour::Blue);
    c.gauge.setPosition(c.gauge.maximum());
}

void Channels::reportStatus(int channel, std::uint8_t status) {
    const bool ok = link::isSuccess(status);
    finish(channel, !ok);
    if (ok) {
        operator_.beep();
        log_.channelLine(channel, kSuccessMessage);
    } else {
        log_.channelLine(channel, statusMessage(status, mspm0()));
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
        if (c.watchdog > 1) {
            --c.watchdog;
            continue;
        }
        c.watchdog = 0;
        log_.channelLine(ch, kTimeoutMessage);
        finish(ch, true);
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

void Channels::dispatch(int channel, std::span<const std::uint8_t> frame) {
    Channel& c = (*this)[channel];
    if (!decode(channel, frame)) {
        reportStatus(channel, link::STATUS_UNDECODABLE);
        return;
    }
    if (c.packet[0] == link::MSG_STATUS) {
        if (statusReport_) {
            statusReport_(channel, c.reply());
        }
        return;
    }
    const std::uint8_t status = link::replyStatus(c.reply());
    const Route& route = routes_[c.currentOp];
    const ReplyHandler& handler = mspm0() ? route.mspm0 : route.msp430;
    if (handler) {
        handler(status, channel);
    }
}

void Channels::setRoute(std::uint8_t operation, ReplyHandler mspm0, ReplyHandler msp430) {
    routes_[operation] = Route{std::move(mspm0), std::move(msp430)};
}

void Channels::setStatusReportHandler(StatusReportHandler handler) {
    statusReport_ = std::move(handler);
}

bool Channels::send(int channel) {
    Channel& c = (*this)[channel];
    return c.port != nullptr && c.port->isOpen() && link::sendRequest(*c.port, c.packet, c.framed);
}

}  // namespace gf::ops

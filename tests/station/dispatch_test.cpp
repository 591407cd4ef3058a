/*
 * Tests how bytes received on a channel are split into frames and matched to the channel's
 * outstanding request. A match only counts while awaitingReply is set, and the packet's leading
 * bytes must equal requestHead. A matched reply is routed to the handler for the channel's current
 * operation. The tests also cover the per-channel watchdog and timed progress driven by
 * Bench::ticks, and how reportStatus colours the gauge and logs the result. Line errors,
 * undecodable frames and late or repeated answers must end or leave a channel without being
 * mistaken for a reply.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "bench.h"
#include "link/framing.h"
#include "link/protocol.h"

namespace {

using namespace gf;
using gf::test::Bench;
using Bytes = std::vector<std::uint8_t>;

// The buffer is sized to maxFrameSize's bound for the packet, then trimmed to the length
// encodeFrame returns.
Bytes frame(Bytes packet) {
    Bytes out(link::maxFrameSize(packet.size()));
    out.resize(link::encodeFrame(packet, out, 0));
    return out;
}

// Builds a sealed reply that carries the status at index 8. Its leading bytes 0x93, 0, 0 match the
// requestHead the tests set, so it answers that request.
Bytes statusReply(std::uint8_t status) {
    Bytes p{0x93, 0, 0, 13, 0, 0, 2, 0, status, 0, 0, 0};
    link::sealPacket(p);
    return frame(p);
}

// Builds an unsolicited 8-byte status message. The last byte makes all eight bytes sum to zero
// modulo 256: if the first seven sum to 0x35, r[7] is 0xCB, and 0x35 + 0xCB = 0x100 wraps to 0.
Bytes statusReport() {
    Bytes r{link::MSG_STATUS, 16, 0, 1, 0, 4, 0, 0};
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        sum = static_cast<std::uint8_t>(sum + r[i]);
    }
    r[7] = static_cast<std::uint8_t>(-sum);
    return frame(r);
}

// A bench with `n` connected boxes.
struct Connected : Bench {
    // After construction every one of the n channels is connected and idle, ready for a test to
    // set up an operation by hand.
    explicit Connected(int n) {
        for (int i = 0; i < n; ++i) {
            addSystemBox(i);
        }
        station().findDevices();
        deliver();
    }
    // Passes the block to the channel's port listener as if it had just been read from the port.
    void receive(int ch, const Bytes& block) { port(ch).listener().portReceived(block); }
    ops::Channels& channels() { return station().channels(); }
};

// A reply arriving while no operation runs is dropped without a log line, and the channel does not
// become busy.
TEST(Dispatch, ReplyForAnIdleChannelIsDroppedWithoutALogLine) {
    Connected bench(1);
    const std::size_t lines = bench.log().size();
    bench.receive(0, statusReply(0x04));
    EXPECT_EQ(bench.log().size(), lines);
    EXPECT_FALSE(bench.channels()[0].busy);
}

// Two replies arrive in one block, and only the first is routed, because routing it clears
// awaitingReply. Once awaitingReply is set again, a reply whose link check fails reaches the route
// as STATUS_BAD_CHECK.
TEST(Dispatch, OneReplyAnswersOneRequestAndTheRestIsDropped) {
    Connected bench(2);
    std::vector<std::pair<int, int>> calls;  // (status, channel)
    // A route maps an operation to a handler called with the status and the channel index.
    bench.channels().setRoute(ops::OP_ERASE,
                              [&](std::uint8_t status, int ch) { calls.emplace_back(status, ch); });
    ops::Channel& c = bench.channels()[1];
    c.currentOp = ops::OP_ERASE;
    c.requestHead = {0x93, 0, 0};
    c.awaitingReply = true;
    // A box that repeats its reply: the repeat must not answer the next request.
    Bytes two = statusReply(0x06);
    const Bytes second = statusReply(0x2C);
    two.insert(two.end(), second.begin(), second.end());
    bench.receive(1, two);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0x06, 1}}));
    bench.receive(1, statusReply(0x00));
    EXPECT_EQ(calls.size(), 1U);
    c.awaitingReply = true;
    Bytes corrupt = statusReply(0x00);
    corrupt[corrupt.size() - 2] ^= 0x01;  // the high byte of the link check
    bench.receive(1, corrupt);
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls.back(), (std::pair<int, int>{link::STATUS_BAD_CHECK, 1}));
}

// Like statusReport, but with 240 in the second byte and the given result at index 2. The checksum
// is made the same way.
Bytes finalReport(std::uint8_t result) {
    Bytes r{link::MSG_STATUS, 240, result, 1, 0, 1, 0, 0};
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        sum = static_cast<std::uint8_t>(sum + r[i]);
    }
    r[7] = static_cast<std::uint8_t>(-sum);
    return frame(r);
}

// A box that failed the station's operation cannot turn its verdict good by reporting a
// cycle of its own afterwards.
TEST(Dispatch, StatusReportsAfterAFailedOperationChangeNothing) {
    // Result 6 is the status that reportStatus counts as success in the ReportStatus test.
    Connected bench(1);
    bench.channels().setRoute(ops::OP_ERASE, [&](std::uint8_t status, int ch) {
        // The route ends the operation through reportStatus, so the 0x2C reply marks the channel
        // Failed with a red gauge.
        bench.channels().reportStatus(ch, status, false);
    });
    bench.channels()[0].currentOp = ops::OP_ERASE;
    bench.channels().progressStart(0, 1000, 0);
    ops::Channel& c = bench.channels()[0];
    c.requestHead = {0x93, 0, 0};
    c.awaitingReply = true;
    bench.receive(0, statusReply(0x2C));
    ASSERT_EQ(c.outcome, ops::Outcome::Failed);
    bench.receive(0, statusReport());
    bench.receive(0, finalReport(6));
    EXPECT_EQ(c.outcome, ops::Outcome::Failed);
    EXPECT_EQ(c.status, 0x2C);
    EXPECT_EQ(c.gauge.colour(), ops::GaugeColour::Red);
    EXPECT_EQ(c.okCount, 0U);
    // A box running its own cycles (after a restart of monitoring) does count.
    bench.station().resetMonitoring();
    bench.receive(0, finalReport(6));
    EXPECT_EQ(c.outcome, ops::Outcome::Succeeded);
    EXPECT_EQ(c.okCount, 1U);
}

// A box that answers a request nobody waited for (the end of an upgrade, a restart) after the
// next request went out: that answer is its own, and the next request still gets its reply.
TEST(Dispatch, TheLateAnswerToARequestNobodyWaitedForIsDropped) {
    // With unwaited set, a reply whose head matches unwaitedHead is swallowed: it is not routed
    // and the outcome stays Running. The following reply that matches requestHead is then routed
    // as usual.
    Connected bench(1);
    std::vector<int> statuses;
    bench.channels().setRoute(ops::OP_ERASE,
                              [&](std::uint8_t status, int) { statuses.push_back(status); });
    bench.channels()[0].currentOp = ops::OP_ERASE;
    bench.channels().progressStart(0, 1000, 0);
    ops::Channel& c = bench.channels()[0];
    c.unwaited = true;
    c.unwaitedHead = {link::CMD_FW_FINISH, 0, 0};
    c.requestHead = {0x93, 0, 0};
    c.awaitingReply = true;
    Bytes late{link::CMD_FW_FINISH, 0, 0, 13, 0, 0, 2, 0, 0, 0, 0, 0};
    link::sealPacket(late);
    bench.receive(0, frame(late));
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(c.outcome, ops::Outcome::Running);
    bench.receive(0, statusReply(0x06));
    EXPECT_EQ(statuses, std::vector<int>{0x06});
}

// The request head is CMD_PROGRAM_MAIN, but the reply's head is 0x93. The route is not called, and
// the channel fails with STATUS_UNDECODABLE.
TEST(Dispatch, ReplyEchoingAnotherRequestIsUndecodable) {
    Connected bench(1);
    bool handled = false;
    bench.channels().setRoute(ops::OP_ERASE, [&](std::uint8_t, int) { handled = true; });
    bench.channels()[0].currentOp = ops::OP_ERASE;
    bench.channels().progressStart(0, 1000, 0);
    ops::Channel& c = bench.channels()[0];
    c.requestHead = {link::CMD_PROGRAM_MAIN, 4, 0};  // the reply echoes CMD_EXEC
    c.awaitingReply = true;
    bench.receive(0, statusReply(0x00));
    EXPECT_FALSE(handled);
    EXPECT_EQ(c.outcome, ops::Outcome::Failed);
    EXPECT_EQ(c.status, link::STATUS_UNDECODABLE);
}

// The identification reply and a status report arrive in one block. After the channel connects,
// the remaining 8-byte report still reaches the status-report handler once.
TEST(Dispatch, FrameAfterTheIdentificationInTheSameBlockIsDispatched) {
    Bench bench;
    bench.addBox("/dev/ttyUSB0");
    bench.systemPorts = {"/dev/ttyUSB0"};
    int reports = 0;
    bench.station().channels().setStatusReportHandler(
        [&](int ch, std::span<const std::uint8_t> report) {
            EXPECT_EQ(ch, 0);
            EXPECT_EQ(report.size(), 8U);
            ++reports;
        });
    bench.station().findDevices();
    ASSERT_EQ(bench.port(0).pending.size(), 1U);
    const Bytes report = statusReport();
    auto& block = bench.port(0).pending.front();
    block.insert(block.end(), report.begin(), report.end());
    bench.deliver();
    EXPECT_TRUE(bench.station().channels()[0].connected);
    EXPECT_EQ(reports, 1);
}

// A delimited frame that cannot be decoded ends the busy channel with a red gauge and logs the
// packet-error text.
TEST(Dispatch, UndecodableFrameFailsTheChannel) {
    Connected bench(1);
    bench.channels()[0].currentOp = ops::OP_ERASE;
    bench.channels().progressStart(0, 1000, 0);
    bench.channels()[0].awaitingReply = true;
    bench.receive(0, {0xC0, 1, 2, 3, 0xC0});
    EXPECT_FALSE(bench.channels()[0].busy);
    EXPECT_EQ(bench.channels()[0].gauge.colour(), ops::GaugeColour::Red);
    EXPECT_EQ(bench.channelLog(0).back(), "数据包错误！");
}

// progressStart with no timeout and 16 steps sets the watchdog to 500. Stray bytes, a run of 300
// delimiters and a status report leave it there. Only a reply that answers the request sets it to
// 1000.
TEST(Dispatch, OnlyAReplyThatAnswersReloadsTheWatchdog) {
    Connected bench(1);
    bench.channels().progressStart(0, 0, 16);
    bench.channels()[0].requestHead = {0x93, 0, 0};
    EXPECT_EQ(bench.channels()[0].watchdog, 500);
    // A drip, a run of delimiters, a status report: none of them answers anything.
    bench.receive(0, {0x11});
    bench.receive(0, Bytes(300, 0xC0));
    bench.receive(0, statusReport());
    EXPECT_EQ(bench.channels()[0].watchdog, 500);
    bench.channels()[0].awaitingReply = true;
    bench.receive(0, statusReply(0x06));
    EXPECT_EQ(bench.channels()[0].watchdog, 1000);
}

// Channel 0 ends after exactly 500 ticks. It goes idle and red, its gauge is at its maximum of 16,
// and the timeout text is logged. Channel 1, with a 1000-tick timeout, is untouched.
TEST(Watchdog, ExpiryEndsOnlyThatChannelRed) {
    Connected bench(2);
    bench.channels().progressStart(0, 0, 16);    // 500 ticks
    bench.channels().progressStart(1, 1000, 0);  // 1000 ticks
    bench.ticks(499);
    EXPECT_TRUE(bench.channels()[0].busy);
    bench.ticks(1);
    EXPECT_FALSE(bench.channels()[0].busy);
    EXPECT_EQ(bench.channels()[0].currentOp, ops::OP_IDLE);
    EXPECT_EQ(bench.channels()[0].gauge.colour(), ops::GaugeColour::Red);
    EXPECT_EQ(bench.channels()[0].gauge.position(), 16);
    EXPECT_EQ(bench.channelLog(0).back(), "命令执行操作超时！");
    EXPECT_TRUE(bench.channels()[1].busy);
    EXPECT_EQ(bench.channels()[1].gauge.colour(), ops::GaugeColour::Blue);
    EXPECT_EQ(bench.channelLog(1).size(), 1U);  // only "Found Device"
}

// The timed gauge has a maximum of 20, starts at 2 and moves one step per tick: 7 after five
// ticks, 20 after twenty. At 20 the channel finishes. The untimed gauge on channel 0 stays at 2.
TEST(Watchdog, TimedProgressMovesOnlyItsOwnGaugeAndIsFullAtTheTimeout) {
    Connected bench(2);
    bench.channels().progressStart(0, 0, 64);
    bench.channels().progressStart(1, 20, 0);
    EXPECT_EQ(bench.channels()[1].gauge.maximum(), 20);
    EXPECT_EQ(bench.channels()[1].gauge.position(), 2);
    bench.ticks(5);
    EXPECT_EQ(bench.channels()[1].gauge.position(), 7);
    EXPECT_EQ(bench.channels()[0].gauge.position(), 2);
    bench.ticks(15);
    EXPECT_EQ(bench.channels()[1].gauge.position(), 20);
    EXPECT_FALSE(bench.channels()[1].busy);
}

// A status report every tick never feeds the watchdog, so the channel times out within 500 ticks
// with kStatusTimedOut.
TEST(Watchdog, StatusReportsDoNotKeepAnOperationAlive) {
    Connected bench(1);
    bench.channels().progressStart(0, 0, 16);
    for (int i = 0; i < 500 && bench.channels()[0].busy; ++i) {
        bench.receive(0, statusReport());
        bench.ticks(1);
    }
    EXPECT_FALSE(bench.channels()[0].busy);
    EXPECT_EQ(bench.channels()[0].outcome, ops::Outcome::TimedOut);
    EXPECT_EQ(bench.channels()[0].status, ops::kStatusTimedOut);
}

// Each answer arrives 400 ticks apart, which is under the watchdog's period, yet the operation
// still ends TimedOut before 1000 answers.
TEST(Watchdog, ABoxThatAnswersForEverStillMeetsTheOperationsDeadline) {
    Connected bench(1);
    bench.channels().setRoute(ops::OP_ERASE, [](std::uint8_t, int) {});
    bench.channels()[0].currentOp = ops::OP_ERASE;
    bench.channels().progressStart(0, 0, 16);
    ops::Channel& c = bench.channels()[0];
    c.requestHead = {0x93, 0, 0};
    int answers = 0;
    for (; answers < 1000 && c.busy; ++answers) {
        c.awaitingReply = true;
        bench.receive(0, statusReply(0x00));
        bench.ticks(400);
    }
    EXPECT_LT(answers, 1000);
    EXPECT_EQ(c.outcome, ops::Outcome::TimedOut);
}

// Status 6 beeps, turns the gauge blue, fills it to its maximum of 8 and logs success.
// STATUS_BAD_CHECK does not beep, turns the gauge red and logs the check-error text.
TEST(ReportStatus, SuccessIsBlueWithABeepFailureRedWithItsMessage) {
    Connected bench(2);
    bench.channels().progressStart(0, 0, 8);
    bench.channels().reportStatus(0, 6, false);
    EXPECT_EQ(bench.op.beeps, 1);
    EXPECT_EQ(bench.channels()[0].gauge.colour(), ops::GaugeColour::Blue);
    EXPECT_EQ(bench.channels()[0].gauge.position(), 8);
    EXPECT_EQ(bench.channelLog(0).back(), "操作成功！");
    bench.channels().progressStart(1, 0, 8);
    bench.channels().reportStatus(1, link::STATUS_BAD_CHECK, false);
    EXPECT_EQ(bench.op.beeps, 1);
    EXPECT_EQ(bench.channels()[1].gauge.colour(), ops::GaugeColour::Red);
    EXPECT_EQ(bench.channelLog(1).back(), "数据包校验错误！");
}

// A line error after half a reply ends the operation as LineError. The logged message names the
// port and the error kinds, here "framing, overrun".
TEST(LineError, EndsTheOperationFailedNamingThePortAndLosesTheHalfFrame) {
    Connected bench(1);
    std::vector<int> statuses;
    bench.channels().setRoute(ops::OP_ERASE,
                              [&](std::uint8_t status, int) { statuses.push_back(status); });
    bench.channels()[0].currentOp = ops::OP_ERASE;
    bench.channels().progressStart(0, 1000, 0);
    bench.channels()[0].requestHead = {0x93, 0, 0};
    bench.channels()[0].awaitingReply = true;
    const Bytes reply = statusReply(0);
    // Only the first six bytes arrive, so a frame is left half-received when the line error hits.
    bench.receive(0, Bytes(reply.begin(), reply.begin() + 6));
    bench.port(0).listener().portLineError(link::kLineErrorFrame | link::kLineErrorOverrun);
    const ops::Channel& c = bench.channels()[0];
    EXPECT_FALSE(c.busy);
    EXPECT_EQ(c.outcome, ops::Outcome::LineError);
    EXPECT_EQ(c.status, ops::kStatusLineError);
    EXPECT_EQ(c.gauge.colour(), ops::GaugeColour::Red);
    EXPECT_EQ(c.message, bench.channelLog(0).back());
    EXPECT_NE(c.message.find("/dev/ttyUSB0"), std::string::npos) << c.message;
    EXPECT_NE(c.message.find("framing, overrun"), std::string::npos) << c.message;
    // Neither the rest of the broken frame nor a late whole reply is taken for an answer.
    bench.receive(0, Bytes(reply.begin() + 6, reply.end()));
    bench.receive(0, reply);
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(c.outcome, ops::Outcome::LineError);
}

}  // namespace

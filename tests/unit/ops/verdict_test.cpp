/*
 * Checks that socketVerdict takes a socket's state, words and percent from a Channel's outcome,
 * status, message and unitEnded flag, and uses the gauge only for the busy percentage. It also
 * checks that yieldPercent turns good and NG unit counts into a percentage that rounds down, with
 * no value before the first unit. Each table row fills a fresh Channel, so no state carries from
 * one case to the next.
 */
#include "ops/verdict.h"

#include <gtest/gtest.h>

namespace {

using gf::ops::Channel;
using gf::ops::Outcome;
using gf::ops::SocketState;
using gf::ops::SocketVerdict;

// The table covers every Outcome shown with one verdict each. The gauge colour is forced to red in
// every row, so a verdict that read the colour instead of the outcome would break the Ok, Done and
// Busy rows.
TEST(SocketVerdict, FollowsTheOutcomeNotTheGauge) {
    struct Case {
        const char* what;
        Outcome outcome;
        int status;
        const char* message;
        bool unitEnded;
        int gaugePosition;  // of a maximum of 200
        SocketVerdict verdict;
    };
    // Rows other than Running show 0 percent on NG whatever the gauge says. Succeeded splits on
    // unitEnded into Ok and Done. A Failed row with an empty message falls back to the status in
    // hex, so 0x99 gives "NG: error 0x99".
    const Case cases[] = {
        {"idle", Outcome::NotTried, 0, "", false, 0, {SocketState::Idle, "idle", 0}},
        {"running", Outcome::Running, 0, "", false, 84, {SocketState::Busy, "busy 42%", 42}},
        {"running, gauge full",
         Outcome::Running,
         0,
         "",
         true,
         200,
         {SocketState::Busy, "busy 100%", 100}},
        {"unit programmed",
         Outcome::Succeeded,
         0,
         "操作成功！",
         true,
         200,
         {SocketState::Ok, "OK", 100}},
        // A download that went well is no programmed chip.
        {"download done",
         Outcome::Succeeded,
         0,
         "操作成功！",
         false,
         200,
         {SocketState::Done, "done", 100}},
        {"failed with status",
         Outcome::Failed,
         0x2C,
         "Flash Memory错误！",
         true,
         200,
         {SocketState::Ng, "NG: Flash Memory错误！", 0}},
        {"failed, nothing said",
         Outcome::Failed,
         0x99,
         "",
         false,
         200,
         {SocketState::Ng, "NG: error 0x99", 0}},
        {"timed out",
         Outcome::TimedOut,
         gf::ops::kStatusTimedOut,
         "命令执行操作超时！",
         false,
         30,
         {SocketState::Ng, "NG: timed out", 0}},
        {"line error",
         Outcome::LineError,
         gf::ops::kStatusLineError,
         "x",
         false,
         30,
         {SocketState::Ng, "NG: line error", 0}},
        {"hung up",
         Outcome::HungUp,
         gf::ops::kStatusHungUp,
         "x",
         false,
         30,
         {SocketState::Ng, "NG: hung up", 0}},
        {"not opened",
         Outcome::NotOpened,
         gf::ops::kStatusNotOpened,
         "串口不存在",
         false,
         0,
         {SocketState::Absent, "not opened", 0}},
    };
    for (const Case& c : cases) {
        // Every row runs the same EXPECT lines, so the trace names the row in any failure.
        SCOPED_TRACE(c.what);
        Channel channel;
        channel.outcome = c.outcome;
        channel.status = c.status;
        channel.message = c.message;
        channel.unitEnded = c.unitEnded;
        // A maximum of 200 fits the table's positions: in the busy row, position 84 of 200 gives
        // 84 * 100 / 200 = 42 percent.
        channel.gauge.setMaximum(200);
        channel.gauge.setPosition(c.gaugePosition);
        // A red bar says nothing by itself: the verdict reads the outcome.
        channel.gauge.setColour(gf::ops::GaugeColour::Red);
        const SocketVerdict v = gf::ops::socketVerdict(channel);
        EXPECT_EQ(v.state, c.verdict.state);
        EXPECT_EQ(v.words, c.verdict.words);
        EXPECT_EQ(v.percent, c.verdict.percent);
    }
}

// A zero maximum must give 0 percent instead of dividing by it.
TEST(SocketVerdict, BusyWithAnEmptyGaugeIsNoDivisionByZero) {
    Channel channel;
    channel.outcome = Outcome::Running;
    channel.gauge.setMaximum(0);
    EXPECT_EQ(gf::ops::socketVerdict(channel).words, "busy 0%");
}

TEST(UnitYield, RoundsDownAndIsNothingBeforeTheFirstUnit) {
    // With no units counted there is no yield at all, not 0 or 100.
    EXPECT_EQ(gf::ops::yieldPercent(0, 0), std::nullopt);
    // The first argument counts good units and the second NG units: 3 good with none bad is 100.
    EXPECT_EQ(gf::ops::yieldPercent(3, 0), 100);
    EXPECT_EQ(gf::ops::yieldPercent(0, 2), 0);
    // 2 good of 3 is 66.67 percent, which rounds down to 66.
    EXPECT_EQ(gf::ops::yieldPercent(2, 1), 66);
    EXPECT_EQ(gf::ops::yieldPercent(999, 1), 99);  // one NG never shows as 100
    // Both counts at the 32-bit maximum give 50, so the total of good plus NG is formed without
    // wrapping around 32 bits.
    EXPECT_EQ(gf::ops::yieldPercent(0xFFFFFFFFU, 0xFFFFFFFFU), 50);
}

}  // namespace

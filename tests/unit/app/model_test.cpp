/*
 * Tests the gauge layout rule and the InfoLog. The log stamps each line with the clock's time
 * text, prefixes channel lines with a channel number counted from 1, and folds repeats into a
 * "last line repeated N more times" line. Once it holds more lines than its limit, it hands the
 * oldest ones to a spill hook. FixedClock gives every stamp a known time that a test can move
 * forward between calls.
 */
#include "app/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts are taken in pairs rounded up, so 3 and 4 share a layout, as do 0 and 1. From a count of
// 2 upward, each further pair lowers top and log by 40 (448/412 to 408/372).
TEST(GaugeLayout, FollowsTheChannelCountInPairs) {
    struct Case {
        int count, shown, top, log;
    };
    const Case cases[] = {
        {0, 1, 468, 433}, {1, 1, 468, 433},  {2, 2, 448, 412},   {3, 4, 408, 372},
        {4, 4, 408, 372}, {5, 6, 368, 332},  {6, 6, 368, 332},   {7, 8, 328, 292},
        {8, 8, 328, 292}, {9, 10, 288, 252}, {10, 10, 288, 252},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gf::gaugeLayout(c.count), (gf::GaugeLayout{c.shown, c.top, c.log})) << c.count;
    }
}

// Only timeText changes during a test; pause returns at once so nothing waits.
struct FixedClock : gf::Clock {
    std::string time = "08:00:01";
    std::string timeText() const override { return time; }
    std::string dateText() const override { return "2026-01-02"; }
    void pause(int) override {}
};

// channelLine takes a 0-based index and prints it plus one, so index 9 shows as C10; plain adds
// the text with no arrow and no stamp.
TEST(InfoLog, LineFormats) {
    FixedClock clock;
    gf::InfoLog log(clock);
    log.line("Hello");
    log.channelLine(0, "first");
    log.channelLine(9, "tenth");
    log.plain("------");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"> 08:00:01 Hello", "> 08:00:01 C1: first",
                                                     "> 08:00:01 C10: tenth", "------"}));
    EXPECT_EQ(log.lastChannelText(9), "tenth");
}

using Lines = std::vector<std::string>;

// Both channels repeat the same text in turn, so the counting must be kept per channel and not
// reset by the other channel's line in between.
TEST(InfoLog, ChannelRepeatsAreCountedPerChannelWhileOthersInterleave) {
    FixedClock clock;
    gf::InfoLog log(clock);
    log.channelLine(0, "Do Main Flash Programming....");
    log.channelLine(1, "Do Main Flash Programming....");
    // version() is taken here so the checks below can show that counted repeats change nothing the
    // window would redraw.
    const std::uint64_t shown = log.version();
    clock.time = "08:00:02";
    log.channelLine(0, "Do Main Flash Programming....");
    log.channelLine(1, "Do Main Flash Programming....");
    clock.time = "08:00:03";
    log.channelLine(0, "Do Main Flash Programming....");
    // Nothing new to show, and the channel's last text is still the repeated one.
    EXPECT_EQ(log.version(), shown);
    EXPECT_EQ(log.size(), 2U);
    EXPECT_EQ(log.lastChannelText(0), "Do Main Flash Programming....");

    clock.time = "08:00:04";
    // A new text on channel 0 closes its run; the count line carries the time of the last repeat
    // (08:00:03), not of the new line.
    log.channelLine(0, "Progrmming Completed : Successed !");
    EXPECT_EQ(log.lines(), (Lines{"> 08:00:01 C1: Do Main Flash Programming....",
                                  "> 08:00:01 C2: Do Main Flash Programming....",
                                  "> 08:00:03 C1: last line repeated 2 more times",
                                  "> 08:00:04 C1: Progrmming Completed : Successed !"}));
    EXPECT_EQ(log.lastChannelText(0), "Progrmming Completed : Successed !");
    // C2's run is still open: a saved log counts it all the same.
    EXPECT_TRUE(log.text().ends_with("> 08:00:02 C2: last line repeated 1 more time\n"));
    // flushRepeats writes the open run into the log itself, so text() must now show it once, not
    // once as a line and once as a pending count.
    log.flushRepeats();
    EXPECT_EQ(log.back(), "> 08:00:02 C2: last line repeated 1 more time");
    EXPECT_EQ(log.text().find("repeated 1 more time"), log.text().rfind("repeated 1 more time"));
}

// A plain line ends a station run, so the fourth "No programmer answered" starts afresh. Plain
// lines are never counted, even when two are the same.
TEST(InfoLog, StationLinesAreCountedOnlyWhenNothingCameBetween) {
    FixedClock clock;
    gf::InfoLog log(clock);
    log.line("No programmer answered");
    log.line("No programmer answered");
    log.line("No programmer answered");
    log.plain("------");
    log.line("No programmer answered");
    log.plain("------");
    log.plain("------");  // separators and dumps are kept as they are
    EXPECT_EQ(log.lines(), (Lines{"> 08:00:01 No programmer answered",
                                  "> 08:00:01 last line repeated 2 more times", "------",
                                  "> 08:00:01 No programmer answered", "------", "------"}));
}

// Without dropping the open run in clear, the third "Time out" would count as a repeat and never
// appear as a line.
TEST(InfoLog, ClearForgetsRepeatsStillBeingCounted) {
    FixedClock clock;
    gf::InfoLog log(clock);
    log.channelLine(3, "Time out");
    log.channelLine(3, "Time out");
    log.clear();
    EXPECT_TRUE(log.empty());
    log.channelLine(3, "Time out");
    EXPECT_EQ(log.text(), "> 08:00:01 C4: Time out\n");
}

// Lines long enough that a few fill a chunk, so that whole chunks are freed as well.
TEST(InfoLog, OldestLinesGoToTheSpillInOrderAndNumbersStayPut) {
    for (const std::size_t length : {std::size_t{10}, std::size_t{30000}}) {
        SCOPED_TRACE(length);
        FixedClock clock;
        gf::InfoLog log(clock, 5);
        Lines spilled;
        log.setSpill([&](std::string_view line) { spilled.emplace_back(line); });
        Lines written;
        Lines read;  // what a window that keeps its place sees
        for (int i = 0; i < 23; ++i) {
            written.push_back(std::to_string(i) + std::string(length, 'x'));
            log.plain(written.back());
            // Each new line is read by its absolute number as soon as it is added, before later
            // lines can push it out.
            for (; read.size() < log.size();) {
                read.emplace_back(log.at(read.size()));
            }
        }
        EXPECT_EQ(read, written);
        EXPECT_EQ(log.size(), 23U);
        EXPECT_EQ(log.firstLine(), 18U);
        EXPECT_EQ(log.lines(), Lines(written.begin() + 18, written.end()));
        EXPECT_EQ(spilled, Lines(written.begin(), written.begin() + 18));
        // A number that has already been spilled reads as an empty string, not as some other line.
        EXPECT_EQ(log.at(17), "");
        EXPECT_EQ(log.back(), written.back());
    }
}

TEST(InfoLog, SpillHookThatWritesToTheLogLosesNothing) {
    FixedClock clock;
    // With a limit of 2, adding "c" pushes "a" out, and the hook adds its own line during that
    // spill.
    gf::InfoLog log(clock, 2);
    Lines spilled;
    log.setSpill([&](std::string_view line) {
        spilled.emplace_back(line);
        if (spilled.size() == 1) {
            log.plain("run log not written");
        }
    });
    for (const char* text : {"a", "b", "c", "d"}) {
        log.plain(text);
    }
    Lines all = spilled;
    for (const std::string& line : log.lines()) {
        all.push_back(line);
    }
    // The hook's line was written when "c" made room, so it follows "c".
    EXPECT_EQ(all, (Lines{"a", "b", "c", "run log not written", "d"}));
}

}  // namespace

#include "app/model.h"

#include <gtest/gtest.h>

namespace {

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

struct FixedClock : gf::Clock {
    std::string timeText() const override { return "08:00:01"; }
    std::string dateText() const override { return "2026-01-02"; }
    void pause(int) override {}
};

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

}  // namespace

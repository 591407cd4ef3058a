// The log's time and date texts are those the window's Qt formats gave, so that log lines
// and the date-named log files look and sort as before.
#include "posixio/systemclock.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

TEST(SystemClock, TextsAreTheLocalTimeInTheWindowsFormats) {
    // Far from UTC, so that a text in the wrong zone cannot pass.
    ::setenv("TZ", "Asia/Kathmandu", 1);
    ::tzset();
    gf::posixio::SystemClock clock;
    // A second may turn between the two readings: try again until both fall in one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QDateTime before = QDateTime::currentDateTime();
        const std::string time = clock.timeText();
        const std::string date = clock.dateText();
        const std::string precise = gf::posixio::localTimeText(true);
        const QDateTime after = QDateTime::currentDateTime();
        if (before.toSecsSinceEpoch() != after.toSecsSinceEpoch()) {
            continue;
        }
        EXPECT_EQ(time, before.toString("HH:mm:ss").toStdString());
        EXPECT_EQ(date, before.toString("yyyy-MM-dd").toStdString());
        ASSERT_EQ(precise.size(), 12U);
        EXPECT_EQ(precise.substr(0, 9), before.toString("HH:mm:ss.").toStdString());
        return;
    }
    FAIL() << "the clock never held still for one second";
}

}  // namespace

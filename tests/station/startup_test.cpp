#include <gtest/gtest.h>

#include <fstream>

#include "base/fileio.h"
#include "bench.h"
#include "chip/catalogue.h"
#include "ops/fwupgrade.h"

namespace {

using namespace gf;
using gf::test::Bench;

// A bench whose program folder holds job.pob, with `boxes` programmers on the system.
struct StartBench : Bench {
    explicit StartBench(int boxes) {
        for (int i = 0; i < boxes; ++i) {
            addSystemBox(i);
        }
        station().setCommandLineMode(true);
    }

    std::filesystem::path saveJob() {
        Bench maker;
        maker.station().setCommandLineMode(true);
        maker.selectChip("MSP430F149x");
        auto main = maker.station().image().main();
        for (std::uint32_t a = 0x1100; a <= 0xFFFF; ++a) {
            main[a] = static_cast<std::uint8_t>(a ^ (a >> 8));
        }
        maker.station().image().fileLoaded = true;
        maker.station().checkMain();
        const auto path = folder / "job.pob";
        EXPECT_TRUE(maker.station().saveProject(path));
        return path;
    }

    // Start-up and the deferred start, then Timer1 until the station asks to close.
    void runBatch() {
        station().startUp();
        station().timer2Tick();
        for (int t = 0; t < 20000 && !station().closeRequested(); ++t) {
            deliver();
            station().timer1Tick();
        }
    }

    std::string result() {
        std::ifstream in(folder / "ResDW.Txt");
        std::string line;
        std::getline(in, line);
        return line;
    }
};

TEST(StartupJob, ProjectIsDownloadedIntoEveryBoxAndTheRunEnds) {
    StartBench b(3);
    b.station().setStartupProject(b.saveJob());
    b.station().setAutoExit(true);
    b.runBatch();
    ASSERT_TRUE(b.station().closeRequested());
    EXPECT_EQ(b.result(), "Download Success");
    EXPECT_EQ(b.station().chip().name, "MSP430F149x");
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(b.channelLog(ch).back(), "Download Success!") << ch;
    }
}

TEST(StartupJob, WithoutAutoExitTheWindowStaysOpen) {
    StartBench b(1);
    b.station().setStartupProject(b.saveJob());
    b.station().startUp();
    b.station().timer2Tick();
    const auto& log = b.station().model().log;
    for (int t = 0; t < 20000 && log.lastChannelText(0) != "Download Success!"; ++t) {
        b.deliver();
        b.station().timer1Tick();
    }
    b.ticks(50);
    EXPECT_FALSE(b.station().closeRequested());
    EXPECT_EQ(log.lastChannelText(0), "Download Success!");
}

// A job that cannot run must not keep the calling program waiting.
TEST(StartupJob, AJobThatCannotRunEndsTheBatchAsFailed) {
    struct Case {
        const char* what;
        int boxes;
        bool projectExists;
    };
    for (const Case& c : {Case{"missing project", 2, false}, Case{"no programmer", 0, true},
                          Case{"not a project", 2, false}}) {
        StartBench b(c.boxes);
        auto job = c.projectExists ? b.saveJob() : b.folder / "nowhere.pob";
        if (std::string_view(c.what) == "not a project") {
            job = b.folder / "notes.txt";
            std::ofstream(job) << "this is no project\n";
        }
        b.station().setStartupProject(job);
        b.station().setAutoExit(true);
        b.runBatch();
        EXPECT_TRUE(b.station().closeRequested()) << c.what;
        EXPECT_EQ(b.result(), "Download Failed!") << c.what;
        EXPECT_EQ(b.station().batchResult(), false) << c.what;
    }
}

// The content decides what a project is, not the name a calling program gave the file.
TEST(StartupJob, AProjectUnderAnotherExtensionIsDownloaded) {
    StartBench b(2);
    const auto job = b.folder / "line-7.job";
    std::filesystem::rename(b.saveJob(), job);
    b.station().setStartupProject(job);
    b.station().setAutoExit(true);
    b.runBatch();
    EXPECT_EQ(b.result(), "Download Success");
    EXPECT_EQ(b.station().batchResult(), true);
}

// A box that goes away during the download ends as failed instead of being waited for.
TEST(StartupJob, ABoxLostDuringTheDownloadEndsTheRunFailed) {
    StartBench b(0);
    sim::BoxConfig lost;
    lost.faults.hangUpAfter = 3;
    b.addSystemBox(0);
    b.addSystemBox(1, lost);
    b.addSystemBox(2);
    b.station().setStartupProject(b.saveJob());
    b.station().setAutoExit(true);
    b.runBatch();
    ASSERT_TRUE(b.station().closeRequested());
    EXPECT_EQ(b.result(), "Download Failed!");
    EXPECT_EQ(b.station().channels()[1].outcome, ops::Outcome::HungUp);
    EXPECT_EQ(b.station().channels()[0].outcome, ops::Outcome::Succeeded);
}

// Success counts this download, not every download since the start.
TEST(StartupJob, ASecondDownloadInTheSameRunStillSucceeds) {
    StartBench b(2);
    b.station().setStartupProject(b.saveJob());
    b.station().startUp();
    b.station().timer2Tick();
    for (int round = 0; round < 2; ++round) {
        for (int t = 0; t < 200 && b.station().channels().downloadSuccesses() < 2; ++t) {
            b.deliver();
            b.station().timer1Tick();
        }
        ASSERT_EQ(b.station().channels().downloadSuccesses(), 2) << round;
        b.station().download();
        EXPECT_EQ(b.station().channels().downloadSuccesses(), 0);
    }
    b.runUntilIdle();
    b.station().exitCommand();
    EXPECT_EQ(b.result(), "Download Success");
}

TEST(StartupJob, AStaleResultIsRemovedAtStart) {
    StartBench b(0);
    std::ofstream(b.folder / "ResDW.Txt") << "Download Success\n";
    b.station().startUp();
    EXPECT_FALSE(std::filesystem::exists(b.folder / "ResDW.Txt"));
}

// A box that needs new firmware is upgraded first and then gets the job like the others; one
// whose upgrade fails gets nothing and the run fails. The run never ends while an upgrade
// still writes a box's firmware.
TEST(StartupJob, BoxesUpgradedByDiscoveryGetTheJobOnceTheUpgradeHasEnded) {
    struct Case {
        const char* what;
        int dropReply;  // on the generic box; 0 for none
        const char* result;
    };
    for (const Case& c : {Case{"upgrade ends well", 0, "Download Success"},
                          Case{"upgrade times out", 3, "Download Failed!"}}) {
        SCOPED_TRACE(c.what);
        StartBench b(0);
        std::vector<std::uint8_t> firmware(20000, 0x3C);
        SeededRandom packing(9);
        ASSERT_EQ(writeFileAtomically(b.folder / "RZ700MSP.FWR",
                                      ops::packUpgradeFile(firmware, 0x3BFF, packing)),
                  "");
        b.addSystemBox(0);
        sim::BoxConfig generic{"Dravix200XXX V0.1"};
        generic.faults.dropReply = c.dropReply;
        b.addSystemBox(1, generic);
        b.station().setStartupProject(b.saveJob());
        b.station().setAutoExit(true);
        b.runBatch();
        ASSERT_TRUE(b.station().closeRequested());
        EXPECT_EQ(b.result(), c.result);
        const auto& box = b.boxOn(1);
        if (c.dropReply == 0) {
            EXPECT_TRUE(box.upgraded());
            EXPECT_TRUE(box.setupValid());  // it got the job after its new firmware
            EXPECT_EQ(b.station().channels().foundCount(), 2);
        } else {
            EXPECT_FALSE(box.setupValid());
            EXPECT_EQ(b.station().channels()[1].outcome, ops::Outcome::TimedOut);
        }
    }
}

// The calling program reads the result from the file: when it cannot be written, the exit
// status must not say success either.
TEST(StartupJob, AResultFileThatCannotBeWrittenFailsTheRun) {
    StartBench b(1);
    std::filesystem::create_directories(b.folder / "ResDW.Txt" / "in-the-way");
    b.station().setStartupProject(b.saveJob());
    b.station().setAutoExit(true);
    b.runBatch();
    ASSERT_TRUE(b.station().closeRequested());
    EXPECT_EQ(b.station().batchResult(), false);
}

// Every way a box can fail a download ends the batch run as a failure: the box's channel
// holds the failure, ResDW.Txt says "Download Failed!", the exit status follows, and the
// healthy box beside it keeps its success. The third request is a main-flash block.
TEST(StartupJob, EveryFailurePathEndsTheRunFailed) {
    struct Case {
        const char* what;
        sim::FaultPlan faults;
        bool lineError;  // the line reports an error while the download runs
        ops::Outcome outcome;
        int status;
    };
    const auto plan = [](auto set) {
        sim::FaultPlan p;
        set(p);
        return p;
    };
    const Case cases[] = {
        {"error status", plan([](auto& p) { p.status["load"] = 0x2C; }), false,
         ops::Outcome::Failed, 0x2C},
        {"no reply", plan([](auto& p) { p.dropReply = 3; }), false, ops::Outcome::TimedOut,
         ops::kStatusTimedOut},
        {"wrong link check", plan([](auto& p) { p.badCheck = 3; }), false, ops::Outcome::Failed,
         link::STATUS_BAD_CHECK},
        {"reply sent twice", plan([](auto& p) { p.repeatReply = 3; }), false, ops::Outcome::Failed,
         link::STATUS_UNDECODABLE},
        {"reply shorter than it says", plan([](auto& p) { p.shortReply = 3; }), false,
         ops::Outcome::Failed, link::STATUS_UNDECODABLE},
        {"hang-up", plan([](auto& p) { p.hangUpAfter = 3; }), false, ops::Outcome::HungUp,
         ops::kStatusHungUp},
        {"line error", {}, true, ops::Outcome::LineError, ops::kStatusLineError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartBench b(0);
        b.addSystemBox(0);
        sim::BoxConfig faulty;
        faulty.faults = c.faults;
        b.addSystemBox(1, faulty);
        b.station().setStartupProject(b.saveJob());
        b.station().setAutoExit(true);
        b.station().startUp();
        b.station().timer2Tick();
        for (int t = 0; t < 20000 && !b.station().closeRequested(); ++t) {
            // Replies are delivered whole between ticks: the error strikes while a request
            // waits for its reply.
            if (c.lineError && b.station().channels()[1].busy) {
                b.port(1).listener().portLineError(link::kLineErrorParity);
            }
            b.deliver();
            b.station().timer1Tick();
        }
        ASSERT_TRUE(b.station().closeRequested());
        EXPECT_EQ(b.result(), "Download Failed!");
        EXPECT_EQ(b.station().batchResult(), false);
        const ops::Channel& bad = b.station().channels()[1];
        EXPECT_EQ(bad.outcome, c.outcome) << bad.message;
        EXPECT_EQ(bad.status, c.status) << bad.message;
        EXPECT_FALSE(bad.message.empty());
        EXPECT_EQ(b.station().channels()[0].outcome, ops::Outcome::Succeeded);
    }
}

}  // namespace

/*
 * Tests the firmware upgrade. Each bench packs a varying 20000-byte firmware into RZ700MSP.FWR,
 * adds boxes by model name with optional fault plans, and starts the station so discovery has run
 * before the test acts. Tests then start the upgrade from the menu command or let discovery start
 * it, run until idle, and compare what each box received with the expected transferred image.
 * Other tests cover an unidentified device, a silent box, and a missing or invalid file.
 */
#include <gtest/gtest.h>

#include "base/fileio.h"
#include "bench.h"
#include "ops/fwupgrade.h"

namespace {

using namespace gf;
using gf::test::Bench;

struct Upgrade : Bench {
    std::vector<std::uint8_t> firmware;
    std::uint16_t end = 0x3BFF;  // 12 blocks
    explicit Upgrade(std::vector<std::string> models, std::vector<sim::FaultPlan> faults = {}) {
        firmware.resize(20000);
        for (std::size_t i = 0; i < firmware.size(); ++i) {
            // The byte depends on its position, e.g. i=200 gives 200^1=201, so a misplaced block
            // changes the image.
            firmware[i] = static_cast<std::uint8_t>(i ^ (i >> 7));
        }
        // A fixed seed keeps the packed file the same on every run.
        SeededRandom packing(9);
        EXPECT_EQ(writeFileAtomically(folder / "RZ700MSP.FWR",
                                      ops::packUpgradeFile(firmware, end, packing)),
                  "");
        for (std::size_t i = 0; i < models.size(); ++i) {
            sim::BoxConfig config{models[i]};
            if (i < faults.size()) {
                config.faults = faults[i];
            }
            addSystemBox(static_cast<int>(i), config);
        }
        station().setCommandLineMode(true);
        station().startUp();
        station().timer2Tick();
        deliver();
    }
    bool reassembled(int ch) {
        const auto& got = boxOn(ch).firmware();
        // The expected bytes come from the block count of the file the station loaded, not from
        // the raw 20000 bytes.
        const auto expected = ops::transferredImage(firmware, station().upgradeFile().blockCount());
        return std::equal(expected.begin(), expected.end(), got.begin());
    }
};

TEST(FirmwareUpgrade, MenuCommandUpgradesEveryFoundBox) {
    Upgrade u({"RZ700MSP V1.00", "RZ700MSP V1.00", "RZ700MSP V1.00"});
    ASSERT_TRUE(u.station().upgradeFile().valid);
    u.station().doFirmwareUpgrade();
    u.runUntilIdle();
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_TRUE(u.reassembled(ch)) << ch;
        EXPECT_EQ(u.channelLog(ch).back(),
                  "Firmware " + std::to_string(ch + 1) + " Upgrade Completed!");
        EXPECT_TRUE(u.boxOn(ch).upgraded());
    }
}

// A device that did not identify itself gets no blocks; the box after it gets all of them.
TEST(FirmwareUpgrade, MenuCommandSkipsAChannelWhoseDeviceDidNotIdentify) {
    Upgrade u({"RZ700MSP V1.00", "OTHER V1", "RZ700MSP V1.00"});
    ASSERT_EQ(u.station().channels().foundCount(), 2);
    u.station().doFirmwareUpgrade();
    u.runUntilIdle();
    EXPECT_TRUE(u.reassembled(0));
    EXPECT_TRUE(u.reassembled(2));
    EXPECT_TRUE(u.boxOn(2).upgraded());
    // Zero answered requests shows that no block reached the unidentified device.
    EXPECT_EQ(u.boxOn(1).requestsAnswered(), 0);
    EXPECT_EQ(u.station().channels()[2].outcome, ops::Outcome::Succeeded);
}

TEST(FirmwareUpgrade, GenericBoxIsUpgradedOnDiscovery) {
    Upgrade u({"RZ700MSP V1.00", "Dravix200XXX V0.1"});
    u.runUntilIdle();
    EXPECT_TRUE(u.reassembled(1));
    EXPECT_EQ(u.channelLog(1).front(), "开始升级编程器2固件......");
    EXPECT_TRUE(u.station().channels()[1].connected);
    // Only the generic model is upgraded on discovery; the box on /dev/ttyUSB0 is left alone.
    EXPECT_FALSE(u.box("/dev/ttyUSB0")->upgraded());
}

TEST(FirmwareUpgrade, SilentBoxTimesOutWhileOthersFinish) {
    sim::FaultPlan silent;
    silent.hangUpAfter = 3;
    Upgrade u({"RZ700MSP V1.00", "RZ700MSP V1.00"}, {{}, silent});
    u.station().doFirmwareUpgrade();
    u.runUntilIdle();
    EXPECT_TRUE(u.reassembled(0));
    EXPECT_NE(u.channelLog(1).back(), "Firmware 2 Upgrade Completed!");
}

TEST(FirmwareUpgrade, WithoutAValidFileNothingStarts) {
    Bench b;
    std::vector<std::uint8_t> junk(5000, 0);
    ASSERT_EQ(writeFileAtomically(b.folder / "RZ700MSP.FWR", junk), "");
    b.addBox("/dev/ttyUSB0");
    b.systemPorts = {"/dev/ttyUSB0"};
    b.station().startUp();
    b.station().timer2Tick();
    b.deliver();
    const std::size_t sent = b.port(0).written.size();
    b.station().doFirmwareUpgrade();
    // No bytes are written after the command, so an invalid file starts nothing.
    EXPECT_EQ(b.port(0).written.size(), sent);
    Bench missing;
    missing.station().startUp();
    // A second bench with no file at all reports the missing file in its log and in a message.
    EXPECT_EQ(missing.log()[1], "> 12:34:56 File of \"RZ700MSP.FWR\" not Found!");
    EXPECT_NE(missing.op.informations.back().find("没有找到，请确认！"), std::string::npos);
}

}  // namespace

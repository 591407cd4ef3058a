#include <gtest/gtest.h>

#include <fstream>

#include "base/bytes.h"
#include "bench.h"
#include "chip/catalogue.h"
#include "link/framing.h"
#include "link/protocol.h"

namespace {

using namespace gf;
using gf::test::Bench;
using enum chip::ControlId;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Line : Bench {
    explicit Line(int n, std::string_view chipName = "MSP430F149x", int cycles = 0) {
        for (int i = 0; i < n; ++i) {
            sim::BoxConfig config;
            config.cycles = cycles;
            addSystemBox(i, config);
        }
        station().setCommandLineMode(true);
        installDriver();  // MSPM0 commands need it; others ignore it
        selectChip(chipName);
        op.informations.clear();
        station().checkMain();
        station().findDevices();
        deliver();
    }
    void report(int ch, std::uint8_t stage, std::uint8_t result, std::uint16_t count = 0,
                std::uint16_t total = 0, bool badSum = false) {
        Bytes r{link::MSG_STATUS, stage, result, 0, 0, 0, 0, 0};
        putLe16(r, 3, count);
        putLe16(r, 5, total);
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < 7; ++i) {
            sum = static_cast<std::uint8_t>(sum + r[i]);
        }
        r[7] = static_cast<std::uint8_t>(-sum + (badSum ? 1 : 0));
        Bytes frame(link::maxFrameSize(8));
        frame.resize(link::encodeFrame(r, frame, 0));
        port(ch).listener().portReceived(frame);
    }
    // Lets every box run its cycles, as the pty host would.
    void runCycles() {
        for (bool any = true; any;) {
            any = false;
            for (int ch = 0; ch < 10; ++ch) {
                if (!port(ch).isOpen()) {
                    continue;
                }
                sim::Box& b = *box(port(ch).name());
                if (b.cycleReady()) {
                    for (auto& frame : b.runCycle()) {
                        port(ch).pending.push_back(std::move(frame));
                    }
                    any = true;
                }
            }
            deliver();
        }
    }
    int count(int ch, const std::string& text) {
        const auto lines = channelLog(ch);
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

TEST(StatusReports, FirstSuccessLogsTheCountsAndTotals) {
    Line line(1);
    line.report(0, 240, 6);
    const auto& log = line.log();
    ASSERT_GE(log.size(), 3U);
    EXPECT_EQ(log[log.size() - 3], "> 12:34:56 C1: Progrmming Completed : Successed !");
    EXPECT_EQ(log[log.size() - 2], "> 12:34:56 C1: OK=1, NG=0.");
    EXPECT_EQ(log.back(), ">---------- Total OK Number is : 1, NG is 0 ----------");
    line.report(0, 240, 0x45);
    EXPECT_EQ(line.channelLog(0).back(), "OK=1, NG=1.");
    EXPECT_TRUE(line.count(0, "Progrmming Completed : Failed : Error=0x45!") == 1);
    EXPECT_EQ(line.station().channels()[0].gauge.colour(), ops::GaugeColour::Red);
    EXPECT_EQ(line.station().channels().totalNg, 1U);
}

TEST(StatusReports, StagesMoveTheGaugeAndLogOnce) {
    Line line(2);
    for (std::uint16_t count : {0, 4, 8, 12}) {
        line.report(1, 64, 0, count, 60);
        EXPECT_EQ(line.station().channels()[1].gauge.position(), count + 2);
    }
    EXPECT_EQ(line.count(1, "Do Main Flash Programming...."), 1);
    EXPECT_EQ(line.station().channels()[1].gauge.maximum(), 60);
    line.report(1, 16, 0);
    EXPECT_EQ(line.station().channels()[1].gauge.position(), 5);
    EXPECT_EQ(line.station().channels()[1].gauge.maximum(), 100);
    EXPECT_EQ(line.station().channels()[0].gauge.position(), 0);
    const std::size_t lines = line.log().size();
    line.report(1, 240, 6, 0, 0, true);  // a bad sum: ignored
    line.report(1, 99, 0);               // an unknown stage: ignored
    EXPECT_EQ(line.log().size(), lines);
    EXPECT_EQ(line.station().channels().totalOk, 0U);
}

TEST(StatusReports, NeverTouchTheRunningOperation) {
    Line line(1);
    line.station().channels().progressStart(0, 1000, 0);
    line.station().channels()[0].currentOp = ops::OP_ERASE;
    line.report(0, 240, 6);
    EXPECT_TRUE(line.station().channels()[0].busy);
    EXPECT_EQ(line.station().channels()[0].currentOp, ops::OP_ERASE);
}

TEST(ProductionLog, SavedEvery2000Results) {
    Line line(1);
    const auto logs = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(line.folder)) {
            n += e.path().filename().string().starts_with("RedOVO_") ? 1 : 0;
        }
        return n;
    };
    for (int i = 0; i < 1999; ++i) {
        line.report(0, 240, 6);
    }
    EXPECT_EQ(logs(), 0);
    line.report(0, 240, 6);
    EXPECT_EQ(logs(), 1);
    const fs::path file = line.folder / "RedOVO_2026_12_12_12_34_56.log";
    ASSERT_TRUE(fs::exists(file));
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, line.log().front());
    line.clock.time = "12:35:00";
    for (int i = 0; i < 1999; ++i) {
        line.report(0, 240, 6);
    }
    EXPECT_EQ(logs(), 1);
    line.report(0, 240, 6);
    EXPECT_EQ(logs(), 2);
}

TEST(ProductionCycles, BoxesNumberTheirChipsWithoutCollisions) {
    Line line(3, "MSP430F149x", 4);
    line.station().setControlChecked(CheckBoxSN, true);
    line.station().setControlText(SNEdit, "10");
    line.station().setControlText(GainEdit, "2");
    line.station().setControlText(AddrEdit, "0xF000");
    line.station().download();
    line.runUntilIdle();
    line.runCycles();
    std::set<std::uint32_t> serials;
    for (int ch = 0; ch < 3; ++ch) {
        const auto& produced = line.boxOn(ch).produced();
        ASSERT_EQ(produced.size(), 4U) << ch;
        for (std::size_t k = 0; k < produced.size(); ++k) {
            EXPECT_EQ(produced[k].serialLow, 10U + 2 * ch + 6 * k);
            serials.insert(produced[k].serialLow);
        }
        EXPECT_EQ(line.station().channels()[ch].okCount, 4U);
    }
    EXPECT_EQ(serials.size(), 12U);
    EXPECT_EQ(line.station().channels().totalOk, 12U);
}

TEST(ProductionCycles, CountLimitStopsTheBox) {
    Line line(1, "MSP430F149x", 10);
    line.station().setControlChecked(CheckBoxCtrl, true);
    line.station().setControlValue(SpinEditNum, 3);
    line.station().download();
    line.runUntilIdle();
    line.runCycles();
    EXPECT_EQ(line.station().channels().totalOk, 3U);
}

}  // namespace

namespace {

TEST(OnlineSerials, AutoProgramWritesTheNumberIntoTheImage) {
    Line line(2);
    auto& s = line.station();
    s.setControlChecked(CheckBoxSN, true);
    s.setControlChecked(ChkBoxPCSN, true);
    s.setControlChecked(ChkBoxOrder, true);
    s.setControlText(SNEdit, "0x12345678");
    s.setControlText(AddrEdit, "0xF000");
    s.autoProgram();
    const auto main = s.image().main();
    EXPECT_EQ(std::vector<std::uint8_t>(main.begin() + 0xF000, main.begin() + 0xF004),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    const auto& log = line.log();
    const auto it =
        std::find(log.begin(), log.end(), "> 当前已烧写的芯片的序列号为：0x12345678 / 305419896. ");
    ASSERT_NE(it, log.end());
    EXPECT_EQ(*(it + 2), "> 下一个要烧写芯片的序列号为：0x12345679 / 305419897. ");
    EXPECT_EQ(s.model().controls[SNEdit].text, "0x12345678");
    line.runUntilIdle();
    // Every chip of the gang run carries the same number.
    for (int ch = 0; ch < 2; ++ch) {
        const auto& target = line.boxOn(ch).target().memory;
        EXPECT_EQ(target[0xF000], 0x12);
        EXPECT_EQ(line.channelLog(ch).back(), "Programming Success!");
    }
}

TEST(OnlineSerials, BadNumberTextStopsTheCommandBeforeAnythingIsSent) {
    Line line(1);
    line.station().setControlChecked(CheckBoxSN, true);
    line.station().setControlText(SNEdit, "abc");
    const std::size_t sent = line.port(0).written.size();
    line.station().autoProgram();
    EXPECT_EQ(line.port(0).written.size(), sent);
    ASSERT_EQ(line.op.informations.size(), 1U);
    EXPECT_NE(line.op.informations[0].find("'abc'"), std::string::npos);
}

TEST(OnlineSerials, Mspm0NonmainAddressGoesToTheNonmainBuffer) {
    Line line(1, "MSPM0G3507xx");
    auto& s = line.station();
    s.setControlChecked(CheckBoxSN, true);
    s.setControlChecked(ChkBoxPCSN, true);
    s.setControlText(SNEdit, "0x01020304");
    s.setControlText(AddrEdit, "0x41C00100");
    s.autoProgram();
    EXPECT_EQ(s.image().nonmain()[0x100], 0x04);
    EXPECT_EQ(s.image().main()[0x100], 0xFF);
    s.setControlText(AddrEdit, "0x60000000");  // nowhere in the image
    line.op.informations.clear();
    s.autoProgram();
    ASSERT_EQ(line.op.informations.size(), 1U);
    EXPECT_NE(line.op.informations[0].find("has no place"), std::string::npos);
}

}  // namespace

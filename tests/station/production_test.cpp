#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <numeric>
#include <set>

#include "base/bytes.h"
#include "bench.h"
#include "chip/catalogue.h"
#include "link/framing.h"
#include "link/protocol.h"
#include "ops/verdict.h"

namespace {

using namespace gf;
using gf::test::Bench;
using enum chip::ControlId;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Line : Bench {
    explicit Line(int n, std::string_view chipName = "MSP430F149x", int cycles = 0)
        : Line(std::string(static_cast<std::size_t>(n), 'B'), chipName, cycles) {}
    // One port per character: 'B' a box, '.' a port whose device is not there.
    Line(const std::string& ports, std::string_view chipName, int cycles) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i] != 'B') {
                systemPorts.push_back(device(static_cast<int>(i)));
                continue;
            }
            sim::BoxConfig config;
            config.cycles = cycles;
            addSystemBox(static_cast<int>(i), config);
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

// Every 2000 results a production log takes the lines since the last one: together the files
// hold every line once. A save that fails is said and tried again at the next result.
TEST(ProductionLog, EachFileHoldsTheLinesSinceTheLastAndAFailedSaveIsRetried) {
    Line line(1);
    const auto files = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(line.folder)) {
            if (e.path().filename().string().starts_with("RedOVO_")) {
                found.push_back(e.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int i = 0; i < 1999; ++i) {
        line.report(0, 240, 6);
    }
    EXPECT_TRUE(files().empty());
    line.report(0, 240, 6);
    ASSERT_EQ(files().size(), 1U);
    EXPECT_EQ(files()[0].filename(), "RedOVO_2026_12_12_12_34_56.log");
    const std::size_t firstEnd = line.station().model().log.size();

    line.clock.time = "12:35:00";
    for (int i = 0; i < 1999; ++i) {
        line.report(0, 240, 6);
    }
    {
        // The disk refuses the file: the run goes on, the log says so, nothing is lost.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit tiny = old;
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        line.report(0, 240, 6);
        ::setrlimit(RLIMIT_FSIZE, &old);
    }
    EXPECT_EQ(files().size(), 1U);
    EXPECT_NE(line.log().back().find("tried again at every result"), std::string::npos);
    line.clock.time = "12:35:01";
    line.report(0, 240, 6);
    ASSERT_EQ(files().size(), 2U);

    std::string whole;
    for (const fs::path& f : files()) {
        whole += slurp(f);
    }
    std::string expected;
    for (const std::string& l : line.log()) {
        expected += l + "\n";
    }
    // Everything but the line saying the log could be written again, which came after it.
    EXPECT_NE(line.log().back().find("could be written again"), std::string::npos);
    EXPECT_TRUE(whole + line.log().back() + "\n" == expected);  // (EXPECT_EQ would print 600 KB)
    const std::string first = slurp(files()[0]);
    EXPECT_EQ(static_cast<std::size_t>(std::count(first.begin(), first.end(), '\n')), firstEnd);
}

TEST(ProductionLog, TemporaryFilesOfAStoppedRunAreRemovedAtStart) {
    Bench bench;
    std::ofstream(bench.folder / ".RedOVO_2026_12_12_12_34_56.log.a1B2c3") << "half";
    std::ofstream(bench.folder / ".other.txt.a1B2c3") << "not ours";
    bench.station().startUp();
    EXPECT_FALSE(fs::exists(bench.folder / ".RedOVO_2026_12_12_12_34_56.log.a1B2c3"));
    EXPECT_TRUE(fs::exists(bench.folder / ".other.txt.a1B2c3"));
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
        EXPECT_EQ(line.station().channels()[ch].unitsOk, 4U);  // the socket counts them too
    }
    EXPECT_EQ(serials.size(), 12U);
    EXPECT_EQ(line.station().channels().totalOk, 12U);
}

// Boxes with a port between them that has none: they interleave by their place among the
// found boxes, so no two chips share a number; every cycle's record carries its chip's number.
TEST(ProductionCycles, BoxesApartNumberApartAndEveryCycleIsRecorded) {
    Line line("B.B", "MSP430F149x", 5);
    auto& s = line.station();
    s.setControlChecked(CheckBoxSN, true);
    s.setControlText(SNEdit, "100");
    s.setControlText(AddrEdit, "0xF000");
    s.download();
    line.runUntilIdle();
    line.runCycles();
    std::set<std::uint32_t> serials;
    for (const int ch : {0, 2}) {
        for (const auto& chip : line.boxOn(ch).produced()) {
            EXPECT_TRUE(serials.insert(chip.serialLow).second) << chip.serialLow;
        }
    }
    EXPECT_EQ(serials.size(), 10U);
    std::set<std::uint32_t> recorded;
    for (const auto& r : line.records.records) {
        EXPECT_EQ(r.source, ops::RecordSource::BoxCycle);
        EXPECT_EQ(r.station, "bench");
        EXPECT_EQ(r.port, Bench::device(r.channel - 1));
        recorded.insert(r.serial.value_or(0));
    }
    EXPECT_EQ(recorded, serials);
}

// Each download goes on after every number reserved for the boxes before: a box may go on
// numbering by itself after the station stopped watching, so what they did not use is never
// handed out again. With a count limit the blocks follow each other without holes.
TEST(ProductionCycles, ASecondDownloadNeverRepeatsANumber) {
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited);
        Line line(2, "MSP430F149x", 3);
        auto& s = line.station();
        s.setControlChecked(CheckBoxSN, true);
        s.setControlText(SNEdit, "1");
        s.setControlText(AddrEdit, "0xF000");
        s.setControlChecked(CheckBoxCtrl, limited);
        s.setControlValue(SpinEditNum, 3);
        std::vector<std::uint32_t> all;
        for (int download = 0; download < 2; ++download) {
            s.download();  // a box starts its count of cycles again at a download
            line.runUntilIdle();
            line.runCycles();
            for (int ch = 0; ch < 2; ++ch) {
                for (const auto& chip : line.boxOn(ch).produced()) {
                    all.push_back(chip.serialLow);
                }
            }
        }
        std::sort(all.begin(), all.end());
        std::vector<std::uint32_t> expected(6);
        std::iota(expected.begin(), expected.end(), 1U);
        const std::uint32_t second = limited ? 7 : 1 + 2 * ops::kNumbersPerBoxBlock;
        for (std::uint32_t k = 0; k < 6; ++k) {
            expected.push_back(second + k);
        }
        EXPECT_EQ(all, expected);
    }
}

TEST(ProductionCycles, NumberingThatCannotWorkSendsNothing) {
    const struct {
        const char* increment;
        const char* start;
        const char* address;
        const char* says;
    } cases[] = {
        {"0x8000", "0", "0xF000", "more than the 65535"},  // two boxes: step 0x10000
        {"0", "0", "0xF000", "increment of 0"},
        {"1", "0xFFFFFC18", "0xF000", "pass 0xffffffff"},  // 10000 numbers for each box
        {"1", "0", "0x0200", "a box's own cycle"},         // RAM: nothing writes it
        {"1", "0", "0xFFFE", "a box's own cycle"},         // runs past main flash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.increment);
        Line line(2, "MSP430F149x", 1);
        auto& s = line.station();
        s.setControlChecked(CheckBoxSN, true);
        s.setControlText(GainEdit, c.increment);
        s.setControlText(SNEdit, c.start);
        s.setControlText(AddrEdit, c.address);
        const std::size_t sent = line.port(0).written.size();
        s.download();
        EXPECT_EQ(line.port(0).written.size(), sent);
        ASSERT_EQ(line.op.informations.size(), 1U);
        EXPECT_NE(line.op.informations[0].find(c.says), std::string::npos)
            << line.op.informations[0];
    }
}

// Without a count limit the boxes are told to stop where their reserved numbers end, so no
// box numbers into another download's; a box this station did not download, or one past its
// room, reports a chip whose number is not known rather than another box's.
TEST(ProductionCycles, BoxesStopAtTheirRoomAndStrangersGetNoNumber) {
    Line line(2, "MSP430F149x", 0);
    auto& s = line.station();
    s.setControlChecked(CheckBoxSN, true);
    s.setControlText(SNEdit, "100");
    s.setControlText(AddrEdit, "0xF000");
    s.download();
    line.runUntilIdle();
    EXPECT_TRUE(line.boxOn(0).setupBlock().countLimited);
    EXPECT_EQ(line.boxOn(0).setupBlock().countLimit, ops::kNumbersPerBoxBlock);
    s.channels()[1].downloaded = false;  // as if its download had failed
    line.report(0, 240, 6);
    line.report(1, 240, 6);
    ASSERT_EQ(line.records.records.size(), 2U);
    EXPECT_EQ(line.records.records[0].serial, 100U);
    EXPECT_FALSE(line.records.records[1].serial.has_value());
}

// A unit whose record cannot be kept cannot be traced: its channel fails, and says why.
TEST(ProductionCycles, AUnitNotRecordedFailsItsChannel) {
    Line line(1);
    line.records.failWith = "records.sqlite: disk full";
    line.report(0, 240, 6);
    const ops::Channel& c = line.station().channels()[0];
    EXPECT_EQ(c.outcome, ops::Outcome::Failed);
    EXPECT_EQ(c.status, ops::kStatusNotRecorded);
    EXPECT_EQ(c.notRecorded, 1U);
    EXPECT_NE(c.message.find("disk full"), std::string::npos);
    // The socket shows and counts what the channel now says: an NG.
    EXPECT_EQ(c.unitsOk, 0U);
    EXPECT_EQ(c.unitsNg, 1U);
    EXPECT_EQ(ops::socketVerdict(c).state, ops::SocketState::Ng);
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

// Host-side numbering: each chip of a gang run gets its own number in the image its channel
// programs (and the checksums its box verifies against), and the next run goes on after them.
TEST(OnlineSerials, EveryChipOfEveryRunGetsItsOwnNumber) {
    Line line(2);
    auto& s = line.station();
    s.setControlChecked(CheckBoxSN, true);
    s.setControlChecked(ChkBoxPCSN, true);
    s.setControlChecked(ChkBoxOrder, true);
    s.setControlText(SNEdit, "0x12345678");
    s.setControlText(AddrEdit, "0xF000");
    const auto numberIn = [&](int ch) {
        const auto& m = line.boxOn(ch).target().memory;
        return std::uint32_t{m[0xF000]} << 24 | std::uint32_t{m[0xF001]} << 16 |
               std::uint32_t{m[0xF002]} << 8 | m[0xF003];
    };
    std::vector<std::uint32_t> expected;
    for (int run = 0; run < 2; ++run) {
        s.autoProgram();
        line.runUntilIdle();
        for (int ch = 0; ch < 2; ++ch) {
            const std::uint32_t number = 0x12345678U + static_cast<std::uint32_t>(2 * run + ch);
            EXPECT_EQ(numberIn(ch), number) << run << ch;
            EXPECT_EQ(line.channelLog(ch).back(), "Programming Success!");
            expected.push_back(number);
        }
    }
    EXPECT_EQ(s.model().controls[SNEdit].text, "0x1234567c");
    // The shared image carries no number: a later manual program cannot repeat one.
    EXPECT_EQ(s.image().main()[0xF000], 0xFF);
    const auto& log = line.log();
    const auto it =
        std::find(log.begin(), log.end(), "> 当前已烧写的芯片的序列号为：0x1234567a / 305419898. ");
    ASSERT_NE(it, log.end());
    EXPECT_EQ(*(it + 2), "> 下一个要烧写芯片的序列号为：0x1234567c / 305419900. ");
    std::vector<std::uint32_t> recorded;
    for (const auto& r : line.records.records) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.source, ops::RecordSource::Auto);
        recorded.push_back(r.serial.value_or(0));
    }
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, expected);
}

// A number at an address no step of the sequence writes would be logged as programmed and
// reach no chip: the run is refused before anything is sent.
TEST(OnlineSerials, AddressTheSequenceDoesNotWriteIsRefused) {
    const struct {
        const char* chip;
        const char* address;
        const char* says;
    } cases[] = {
        {"MSP430F5529", "0x0200", "do not lie in one area"},  // RAM: no area at all
        {"MSP430F5529", "0x1800", "information memory"},      // info, option off
        {"MSP430F149x", "0xFFFE", "do not lie in one area"},  // runs past main flash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Line line(1, c.chip);
        auto& s = line.station();
        s.setControlChecked(CheckBoxSN, true);
        s.setControlChecked(ChkBoxPCSN, true);
        s.setControlChecked(ChkBoxEnInfoEP, false);
        s.setControlText(AddrEdit, c.address);
        const std::size_t sent = line.port(0).written.size();
        s.autoProgram();
        EXPECT_EQ(line.port(0).written.size(), sent);
        ASSERT_EQ(line.op.informations.size(), 1U);
        EXPECT_NE(line.op.informations[0].find(c.says), std::string::npos)
            << line.op.informations[0];
    }
}

// A number in NONMAIN turns the NONMAIN write on, and the sequence then writes it.
TEST(OnlineSerials, Mspm0NonmainNumberReachesTheChip) {
    Line line(1, "MSPM0G3507xx");
    auto& s = line.station();
    s.setControlChecked(CheckBoxSN, true);
    s.setControlChecked(ChkBoxPCSN, true);
    s.setControlText(SNEdit, "0x01020304");
    s.setControlText(AddrEdit, "0x41C00100");
    const std::uint8_t shared = s.image().nonmain()[0x100];
    s.autoProgram();
    line.runUntilIdle();
    EXPECT_EQ(line.boxOn(0).target().nonmain[0x100], 0x04);
    EXPECT_EQ(line.channelLog(0).back(), "Auto-Program Success!");
    EXPECT_EQ(s.image().nonmain()[0x100], shared);
    ASSERT_EQ(line.records.records.size(), 1U);
    EXPECT_EQ(line.records.records[0].serial, 0x01020304U);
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

}  // namespace

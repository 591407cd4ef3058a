/*
 * Drives the station's chip commands against simulated programmer boxes and checks what reaches
 * each box, each chip's memory, and each channel's log and gauge. Gang extends Bench: it adds
 * boxes with per-box fault plans, installs the driver, picks a chip, fills main flash with a
 * counting pattern, computes checksums, finds the devices and delivers their replies, so each test
 * starts with found, idle boxes. A command only queues frames; runUntilIdle or deliver lets the
 * boxes answer, and outcomes, logs and counters show results only after that. Tests count the
 * frames written to a port before and after a command to prove that a refused command sends
 * nothing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/fileio.h"
#include "base/strformat.h"
#include "bench.h"
#include "chip/catalogue.h"
#include "link/protocol.h"
#include "ops/driverfile.h"
#include "ops/verdict.h"

namespace {

using namespace gf;
using gf::test::Bench;
using enum chip::ControlId;
namespace fs = std::filesystem;

// A bench with `n` boxes found, a chip chosen and an image of a counting pattern loaded.
struct Gang : Bench {
    // Box i gets faults[i] when the list has one; boxes beyond the list, or every box when the
    // list is empty, behave normally. Command-line mode is on from the start, so tests that want
    // questions asked turn it off themselves.
    Gang(int n, std::string_view chipName, std::vector<sim::FaultPlan> faults = {}) {
        for (int i = 0; i < n; ++i) {
            sim::BoxConfig config;
            if (static_cast<std::size_t>(i) < faults.size()) {
                config.faults = faults[static_cast<std::size_t>(i)];
            }
            addSystemBox(i, config);
        }
        station().setCommandLineMode(true);
        installDriver();  // MSPM0 commands need it; others ignore it
        selectChip(chipName);
        // Clears the informations produced during setup so tests see only their own.
        op.informations.clear();
        const auto& c = station().chip();
        auto main = station().image().main();
        for (std::uint32_t a = c.mainStart; a <= c.mainEnd; ++a) {
            // A pattern that varies from address to address, truncated to a byte. For example,
            // 0x1234 * 7 + 0x12 = 0x7F7E, which is stored as 0x7E.
            main[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
        }
        // Recomputed after the pattern is written, so the station's checksums describe the pattern
        // and not the earlier contents.
        station().checkMain();
        station().findDevices();
        // Lets the boxes answer the device search.
        deliver();
    }
    sim::Box& boxOf(int ch) { return boxOn(ch); }
    // Tests read a blue gauge as success and any other colour as failure.
    bool blue(int ch) { return station().channels()[ch].gauge.colour() == ops::GaugeColour::Blue; }
    // The last line of the channel's own log, which tests take as the result of the last command
    // on that channel.
    std::string last(int ch) { return channelLog(ch).back(); }
    bool logged(int ch, const std::string& text) {
        const auto lines = channelLog(ch);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// Compares only main flash, mainStart through mainEnd inclusive, between the station's image and
// the target's memory at the same addresses.
bool sameMain(Gang& g, int ch) {
    const auto& c = g.station().chip();
    const auto& target = g.boxOf(ch).target().memory;
    const auto main = g.station().image().main();
    return std::equal(main.begin() + c.mainStart, main.begin() + c.mainEnd + 1,
                      target.begin() + c.mainStart);
}

TEST(Operations, Msp430DownloadOnThreeBoxes) {
    Gang g(3, "MSP430F5529");
    g.station().download();
    g.runUntilIdle();
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(g.last(ch), "Download Success!") << ch;
        EXPECT_TRUE(g.blue(ch));
        EXPECT_TRUE(g.boxOf(ch).setupValid());
        const auto& c = g.station().chip();
        EXPECT_TRUE(std::equal(g.station().image().main().begin() + c.mainStart,
                               g.station().image().main().begin() + c.mainEnd + 1,
                               g.boxOf(ch).image().begin() + c.mainStart));
        // Byte 1 of a frame is its command byte, which the driver frame check further down reads
        // too. The last frame sent to each box is a reset.
        EXPECT_EQ(g.port(ch).written.back()[1], link::CMD_RESET);  // the box restarts
    }
    // Each of the three boxes counts once.
    EXPECT_EQ(g.station().channels().downloadSuccesses(), 3);
    EXPECT_TRUE(g.logged(0, "Download Info/BSL Data......."));
}

// Intel HEX of `count` bytes from `address` (0x10 per record, linear addresses).
std::string hexImage(std::uint32_t address, std::uint32_t count) {
    std::string text;
    std::uint32_t base = 0xFFFFFFFF;
    for (std::uint32_t a = address; a < address + count; a += 16) {
        if ((a >> 16) != base) {
            base = a >> 16;
            // The record bytes 02, 00, 00 and 04 plus the two base bytes, negated.
            const std::uint8_t sum =
                static_cast<std::uint8_t>(-(2 + 4 + (base >> 8) + (base & 0xFF)));
            text += strformat(":02000004%.4X%.2X\n", base, sum);
        }
        // The byte count 16 plus the address's high and low bytes; type 00 adds nothing. Because
        // the sum is truncated to a byte, (a >> 8) + a gives the same result as adding the two
        // address bytes.
        std::uint8_t sum = static_cast<std::uint8_t>(16 + (a >> 8) + a);
        text += strformat(":10%.4X00", a & 0xFFFF);
        for (std::uint32_t i = 0; i < 16; ++i) {
            const auto b = static_cast<std::uint8_t>((a + i) * 3);
            text += strformat("%.2X", b);
            sum = static_cast<std::uint8_t>(sum + b);
        }
        text += strformat("%.2X\n", static_cast<std::uint8_t>(-sum));
    }
    // The end record closes the file.
    return text + ":00000001FF\n";
}

// A 32 KiB image for a 1 KiB chip: what lies outside the chip is reported with its range, a
// program calling the station is refused, an operator is asked, and with outside bytes
// allowed the chip holds exactly the part of the image it has room for.
TEST(Operations, AnImageOutsideTheChipIsReportedAndNotProgrammedUnasked) {
    Gang g(1, "MSP430F200x");
    const fs::path file = g.folder / "big.hex";
    // 0x8000 bytes from 0x8000, the top 32 KiB of the 16-bit space, for a chip with 1 KiB of main
    // flash.
    std::ofstream(file) << hexImage(0x8000, 0x8000);
    ASSERT_TRUE(g.station().loadFirmware(file));
    ASSERT_EQ(g.station().outsideChip().size(), 1U);
    // Everything below the chip's flash at 0xFC00 is outside: 0x8000..0xFBFF, which is 0x7C00 or
    // 31744 bytes, the count the log names.
    EXPECT_EQ(g.station().outsideChip()[0], (image::AddressRange{0x8000, 0xFBFF}));
    const auto log = g.log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("31744 bytes of \"big.hex\" lie outside MSP430F200x") != std::string::npos &&
               l.find("0x008000-0x00fbff") != std::string::npos;
    }));
    const std::size_t sent = g.port(0).written.size();
    // In command-line mode all three commands are refused outright, and none writes a frame.
    g.station().autoProgram();
    g.station().download();
    g.station().program();
    EXPECT_EQ(g.port(0).written.size(), sent);

    g.station().setCommandLineMode(false);
    // Interactive mode with the operator declining: one question is asked and still nothing is
    // sent.
    g.op.answerOk = false;
    g.station().program();
    EXPECT_EQ(g.op.questions.size(), 1U);
    EXPECT_EQ(g.port(0).written.size(), sent);

    g.station().setCommandLineMode(true);
    // With outside bytes allowed, the chip is programmed with what fits.
    g.station().setAllowOutside(true);
    g.station().autoProgram();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Programming Success!");
    const auto& chip = g.boxOf(0).target().memory;
    const auto image = g.station().image().main();
    // Only 0xFC00..0xFFFF reach the chip; the outside part of the target's memory stays at 0xFF.
    EXPECT_TRUE(std::equal(image.begin() + 0xFC00, image.begin() + 0x10000, chip.begin() + 0xFC00));
    EXPECT_TRUE(std::all_of(chip.begin() + 0x8000, chip.begin() + 0xFC00,
                            [](std::uint8_t b) { return b == 0xFF; }));
}

// A binary file is the MSP430 address space from 0: an application saved from 0x8000 on puts
// its bytes into RAM and peripherals, which is reported instead of programmed as success.
TEST(Operations, ABinaryWhoseBytesMissTheChipIsReported) {
    Gang g(1, "MSP430FG437");
    // The station's own binary of a chip's image (erased bytes around it) loads clean.
    ASSERT_TRUE(g.station().saveImage(g.folder / "own.bin", true));
    ASSERT_TRUE(g.station().loadFirmware(g.folder / "own.bin"));
    EXPECT_TRUE(g.station().outsideChip().empty());
    const fs::path file = g.folder / "app.bin";
    // 0x8000 bytes of 0x5A land from address 0 onward, where this chip has no flash, so the first
    // outside range starts at 0.
    std::string bytes(0x8000, '\x5A');
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_TRUE(g.station().loadFirmware(file));
    ASSERT_FALSE(g.station().outsideChip().empty());
    EXPECT_EQ(g.station().outsideChip().front().first, 0U);
    const std::size_t sent = g.port(0).written.size();
    // The outside bytes stop autoProgram before any frame is sent.
    g.station().autoProgram();
    EXPECT_EQ(g.port(0).written.size(), sent);
}

// What is programmed is what the operator chose, read back from the chips: an FR2xx project
// saved without the lock leaves no lock signature on the chip, and a chip whose map was
// corrected (FG437: 32 KiB from 0x8000) holds all of a 32 KiB image.
TEST(Operations, ChipsHoldExactlyTheImageOfACorrectedMapAndAnUnlockedFr2Project) {
    {
        // A project saved with an FR2111 chosen is loaded into a gang set up for the F149x;
        // loadProject returns 0 on success.
        Gang saved(1, "MSP430FR2111");
        const fs::path job = saved.folder / "fr2.pob";
        ASSERT_TRUE(saved.station().saveProject(job));
        Gang g(1, "MSP430F149x");
        ASSERT_EQ(g.station().loadProject(job), 0);
        g.station().autoProgram();
        g.runUntilIdle();
        ASSERT_EQ(g.last(0), "Programming Success!");
        const auto& chip = g.boxOf(0).target().memory;
        const auto image = g.station().image().main();
        // The four chip bytes at 0xFF80 match the image and differ from the four 0x55 bytes the
        // test treats as a lock signature. The target is also left unlocked.
        EXPECT_TRUE(
            std::equal(image.begin() + 0xFF80, image.begin() + 0xFF84, chip.begin() + 0xFF80));
        EXPECT_NE(std::vector<std::uint8_t>(chip.begin() + 0xFF80, chip.begin() + 0xFF84),
                  std::vector<std::uint8_t>(4, 0x55));
        EXPECT_FALSE(g.boxOf(0).target().locked);
    }
    Gang g(1, "MSP430FG437");
    const fs::path file = g.folder / "fg437.hex";
    // For the FG437, the 32 KiB image from 0x8000 fits the chip's map, so nothing is outside and
    // all of it is programmed.
    std::ofstream(file) << hexImage(0x8000, 0x8000);
    ASSERT_TRUE(g.station().loadFirmware(file));
    EXPECT_TRUE(g.station().outsideChip().empty());
    g.station().autoProgram();
    g.runUntilIdle();
    ASSERT_EQ(g.last(0), "Programming Success!");
    const auto& chip = g.boxOf(0).target().memory;
    const auto image = g.station().image().main();
    EXPECT_TRUE(std::equal(image.begin() + 0x8000, image.begin() + 0x10000, chip.begin() + 0x8000));
    // 0x8000 * 3 = 0x18000, which truncates to 0x00, the first byte hexImage writes.
    EXPECT_EQ(chip[0x8000], static_cast<std::uint8_t>(0x8000 * 3));
}

// Every command whose requests carry the driver's routines is refused without a usable
// driver file, before anything is sent; the commands that carry none still run.
TEST(Operations, Mspm0CommandsWithoutADriverAreRefusedBeforeAnythingIsSent) {
    Gang g(2, "MSPM0G3507xx");
    // Deleting the driver file takes effect only when a chip is applied again, which the next line
    // does.
    fs::remove(g.folder / "OrbelnDRVs" / "MSPM0LXFDRV.WDR");
    g.station().selectChip("MSPM0G3506xx", 13, 0xE0);  // applies the chip: the driver is gone
    // Marks a file as loaded so that a missing image cannot be the reason for refusal; only the
    // driver can be.
    g.station().image().fileLoaded = true;
    ASSERT_FALSE(g.station().driver().valid());
    // Each member pointer is called on the same station. After each call nothing new is written,
    // exactly one information names the driver path, and neither channel has been tried.
    for (const auto command :
         {&Station::download, &Station::autoProgram, &Station::erase, &Station::blankCheck,
          &Station::program, &Station::verify, &Station::writeNonmain}) {
        const std::size_t written = g.port(0).written.size();
        g.op.informations.clear();
        (g.station().*command)();
        g.runUntilIdle();
        EXPECT_EQ(g.port(0).written.size(), written);
        ASSERT_EQ(g.op.informations.size(), 1U);
        EXPECT_NE(g.op.informations.back().find("OrbelnDRVs/MSPM0LXFDRV.WDR"), std::string::npos)
            << g.op.informations.back();
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(g.station().channels()[ch].outcome, ops::Outcome::NotTried);
        }
    }
    // Mass erase carries no driver routines, so it still runs.
    g.station().dssmMassErase();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Command Executed Successfully!");
}

TEST(Operations, Mspm0DownloadCarriesDriverAndDataFlash) {
    Gang g(2, "MSPM0G3507xx");
    // installDriver returns the driver file's contents; its size is checked against the driver
    // request below.
    const auto file = g.installDriver();
    g.station().selectChip("MSPM0G3506xx", 13, 0xE0);  // applies the chip: loads the driver
    ASSERT_TRUE(g.station().driver().valid());
    g.station().image().main()[0x100] = 0x77;
    g.station().checkMain();
    // With the data flash option on, the download adds a data flash step, which the log check
    // below confirms.
    g.station().project().dataFlashOption = true;
    g.station().image().dataFlash()[5] = 0x99;
    g.station().download();
    g.runUntilIdle();
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(g.last(ch), "Download Success!");
        EXPECT_TRUE(g.logged(ch, "Download Data Flash......."));
        EXPECT_EQ(g.boxOf(ch).image()[0x100], 0x77);
    }
    // The driver request carries the file's length in its argument.
    bool sawDriver = false;
    for (const auto& frame : g.port(0).written) {
        // frame.size() > 3 guards the index reads. Byte 2 is compared with the driver length
        // truncated to a byte, so only the low byte of a longer file's size is matched.
        sawDriver = sawDriver || (frame.size() > 3 && frame[1] == link::CMD_LOAD_DRIVER &&
                                  frame[2] == static_cast<std::uint8_t>(file.size()));
    }
    EXPECT_TRUE(sawDriver);
}

TEST(Operations, EraseBlankCheckProgramVerify) {
    Gang g(2, "MSP430F149x");
    // Four commands in turn, each run until idle before the next, on both boxes.
    g.station().erase();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Chip has been erased!");
    g.station().blankCheck();
    g.runUntilIdle();
    EXPECT_EQ(g.last(1), "Chip is Blank!");
    g.station().program();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Main Flash Programming Success!");
    EXPECT_TRUE(sameMain(g, 0));
    EXPECT_TRUE(sameMain(g, 1));
    g.station().verify();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Main Flash Verification Success!");
    EXPECT_TRUE(g.blue(0));
    // A changed byte in one target: only that channel fails, with the checksum message.
    g.boxOf(1).target().memory[g.station().chip().mainStart] ^= 0xFF;
    g.station().verify();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Main Flash Verification Success!");
    EXPECT_EQ(g.last(1), "芯片校验和不正确！");
    EXPECT_FALSE(g.blue(1));
    // Non-blank now: 0x95 is refined to "not blank" without a table message.
    g.station().blankCheck();
    g.runUntilIdle();
    EXPECT_EQ(g.last(1), "Chip is not blank!");
    EXPECT_FALSE(g.blue(1));
}

TEST(Operations, FuseBlowLocksTheChip) {
    sim::FaultPlan six;
    // Box 1 answers the lock request with status 6.
    six.status["lock"] = 6;
    Gang g(2, "MSP430F149x", {{}, six});
    g.station().blowFuse();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Fuse has been Blown!");
    EXPECT_TRUE(g.blue(0));
    EXPECT_EQ(g.last(1), "操作成功！");  // 6 is no success for the fuse, only reported
    EXPECT_TRUE(g.blue(1));
    // After the fuse is blown, a read on channel 0 reports the chip as read-protected.
    g.station().readChip();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "芯片已被读保护！");
}

// The commands that lock or wipe chips ask first, naming how many chips they reach; Abort
// sends nothing and says so. A program calling the station is never asked.
TEST(Operations, IrreversibleCommandsAskWithTheNumberOfChips) {
    // Each case gives a chip, a command, the start of the expected question, and the channel line
    // that shows the operation has started.
    const struct {
        const char* chip;
        void (Station::*command)();
        const char* question;
        const char* started;  // the channel line of the operation
    } cases[] = {
        {"MSP430F149x", &Station::blowFuse, "Blow the fuse of 3 chips?",
         "写芯片Lock Bits数据......"},
        {"MSPM0G3507xx", &Station::writeNonmain, "Write NONMAIN into 3 chips?",
         "写芯片NONMAIN数据......"},
        {"MSPM0G3507xx", &Station::dssmMassErase, "Mass erase 3 chips?",
         "Handle Chip RSSD Mass Erasing......"},
        {"MSPM0G3507xx", &Station::dssmFactoryReset, "Reset 3 chips to the factory state?",
         "Handle Chip RSSD-Factory Reset......"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        Gang g(3, c.chip);
        // Questions are asked only outside command-line mode, which the Gang turned on.
        g.station().setCommandLineMode(false);
        // Port 2 belongs to the third box; its frame count shows whether anything was sent.
        const std::size_t sent = g.port(2).written.size();
        g.op.answerOk = false;
        (g.station().*c.command)();
        ASSERT_EQ(g.op.questions.size(), 1U);
        EXPECT_TRUE(g.op.questions[0].starts_with(c.question)) << g.op.questions[0];
        EXPECT_EQ(g.port(2).written.size(), sent);
        EXPECT_EQ(g.log().back(), "> 12:34:56 Not confirmed: nothing was sent.");

        // Accepted: a second question is asked, and channel 2 logs its start line before any reply
        // arrives.
        g.op.answerOk = true;
        (g.station().*c.command)();
        EXPECT_EQ(g.op.questions.size(), 2U);
        EXPECT_TRUE(g.logged(2, c.started));
        g.runUntilIdle();

        // In command-line mode the command runs without a third question and sends frames.
        g.station().setCommandLineMode(true);
        const std::size_t before = g.port(2).written.size();
        (g.station().*c.command)();
        EXPECT_EQ(g.op.questions.size(), 2U);
        EXPECT_GT(g.port(2).written.size(), before);
        g.runUntilIdle();
    }
}

// Only the boxes that will start count: a busy one does not, and with none to start nobody
// is asked (the channels say why nothing ran).
TEST(Operations, IrreversibleQuestionCountsTheIdleBoxes) {
    Gang g(2, "MSP430F149x");
    g.station().setCommandLineMode(false);
    // readChip starts on one channel only, which is then busy, so the fuse question counts 1 chip,
    // in the singular.
    g.station().readChip();  // channel 1 only
    g.station().blowFuse();
    ASSERT_EQ(g.op.questions.size(), 1U);
    EXPECT_TRUE(g.op.questions[0].starts_with("Blow the fuse of 1 chip?")) << g.op.questions[0];
    g.runUntilIdle();

    // A bench with no boxes has nothing to start, so nobody is asked.
    Bench none;
    none.selectChip("MSP430F149x");
    none.station().blowFuse();
    EXPECT_TRUE(none.op.questions.empty());
}

// Another chip drops the image: its checksums, its path and the gauges of the last run on it
// leave the screen with it. Choosing the chip already shown keeps all of them.
TEST(Operations, AnotherChipClearsTheShownImageAndGauges) {
    Gang g(2, "MSP430F149x");
    const fs::path file = g.folder / "app.hex";
    // 64 bytes from 0x1100 on an F149x.
    std::ofstream(file) << hexImage(0x1100, 64);
    ASSERT_TRUE(g.station().loadFirmware(file));
    // A zero byte in box 1's target makes its blank check fail, so its gauge is not blue.
    g.boxOf(1).target().memory[0x2000] = 0;
    g.station().blankCheck();
    g.runUntilIdle();
    ASSERT_FALSE(g.blue(1));
    const Model& model = g.station().model();
    const auto loaded = model.statusPanels;
    ASSERT_EQ(loaded[2], file.string());

    // Choosing the same chip again keeps the file, the status panels and the failed gauge.
    g.selectChip("MSP430F149x");
    EXPECT_TRUE(g.station().image().fileLoaded);
    EXPECT_EQ(model.statusPanels, loaded);
    EXPECT_FALSE(g.blue(1));

    // A different chip drops the file, restores the starting status panels, empties the file
    // label, and resets every gauge to position 0 and blue.
    g.selectChip("MSP430F2619");
    EXPECT_FALSE(g.station().image().fileLoaded);
    EXPECT_EQ(model.statusPanels, kStartStatusPanels);
    EXPECT_EQ(model.fileLabel, "");
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(g.station().channels()[ch].gauge.position(), 0) << ch;
        EXPECT_TRUE(g.blue(ch)) << ch;
    }
}

TEST(Operations, ReadChipFillsTheImage) {
    Gang g(1, "MSP430F149x");
    // Programs the pattern first so the chip holds it.
    g.station().program();
    g.runUntilIdle();
    auto& target = g.boxOf(0).target().memory;
    target[0x1000] = 0x12;  // information memory
    const auto image = std::vector<std::uint8_t>(g.station().image().main().begin(),
                                                 g.station().image().main().end());
    // Blanked so the read has to refill both main flash and the information byte.
    g.station().image().blankMain();
    g.station().readChip();
    g.runUntilIdle();
    EXPECT_TRUE(g.logged(0, "Read Chip Memory Success!"));
    EXPECT_EQ(g.last(0), "Read Chip Info Data Success!");
    EXPECT_TRUE(sameMain(g, 0));
    EXPECT_EQ(g.station().image().main()[0x1000], 0x12);
    EXPECT_TRUE(g.station().image().fileLoaded);
}

// A read is only a success when the chip's data came: an answer without data, or a read
// started while programmer 1 still waits for another reply, never passes for one.
TEST(Operations, ReadWithoutDataFailsAndIsRefusedWhileBusy) {
    sim::FaultPlan noData;
    // Box 0 answers the read with STATUS_DONE but sends no data.
    noData.status["read"] = link::STATUS_DONE;
    Gang g(1, "MSP430F149x", {noData});
    const auto before = std::vector<std::uint8_t>(g.station().image().main().begin(),
                                                  g.station().image().main().end());
    g.station().readChip();
    g.runUntilIdle();
    const ops::Channel& c = g.station().channels()[0];
    EXPECT_EQ(c.outcome, ops::Outcome::Failed);
    EXPECT_EQ(c.status, link::STATUS_DONE);
    EXPECT_FALSE(g.logged(0, "Read Chip Memory Success!"));
    // A failed read leaves the image as it was.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g.station().image().main().begin()));

    Gang busy(1, "MSP430F149x");
    // The download is queued but its replies are not yet delivered, so channel 0 is still busy
    // when the read is requested.
    busy.station().download();
    ASSERT_TRUE(busy.station().channels()[0].busy);
    const std::size_t sent = busy.port(0).written.size();
    busy.station().readChip();
    // The read is refused: nothing is sent and an information mentions busy. The download still
    // finishes afterwards.
    EXPECT_EQ(busy.port(0).written.size(), sent);
    ASSERT_FALSE(busy.op.informations.empty());
    EXPECT_NE(busy.op.informations.back().find("busy"), std::string::npos);
    busy.runUntilIdle();
    EXPECT_EQ(busy.last(0), "Download Success!");
}

TEST(Operations, ReadChipWithoutInformationMemoryEndsAfterMain) {
    // The FR2111 has no information memory step, so the memory read ends the command, still blue
    // and with the image marked as loaded.
    Gang g(1, "MSP430FR2111");
    g.station().image().blankMain();
    g.station().readChip();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Read Chip Memory Success!");
    EXPECT_TRUE(g.blue(0));
    EXPECT_TRUE(g.station().image().fileLoaded);
}

TEST(Operations, ReadAddressOfEightBytesPrintsSixteenLines) {
    Gang g(1, "MSP430F149x");
    g.boxOf(0).target().memory[0xF000] = 0xAB;
    // Eight bytes are requested at 0xF003, yet the dump starts at 0xF000 and spans 16 lines of 16
    // bytes, 0xF000 through 0xF0FF.
    g.station().readAddress(0xF003, 8);
    g.runUntilIdle();
    const auto& log = g.log();
    const auto it = std::find(log.begin(), log.end(), "> Read Address Memory Data below: ");
    ASSERT_NE(it, log.end());
    // The header line plus 16 data lines, all at the end of the log.
    ASSERT_EQ(log.end() - it, 17);
    // Bytes are grouped four at a time, with two spaces after each group.
    EXPECT_EQ(*(it + 1), "0x0000f000 : ab ff ff ff  ff ff ff ff  ff ff ff ff  ff ff ff ff  ");
    EXPECT_EQ(*(it + 16), "0x0000f0f0 : ff ff ff ff  ff ff ff ff  ff ff ff ff  ff ff ff ff  ");
}

TEST(Operations, Mspm0NonmainWriteAndDssm) {
    Gang g(1, "MSPM0G3507xx");
    g.station().writeNonmain();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "NONMAIN Data programming Success!!");
    // After the NONMAIN write, the target's first NONMAIN byte holds the image's 0x01.
    EXPECT_EQ(g.boxOf(0).target().nonmain[0], 0x01);
    g.station().dssmMassErase();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Command Executed Successfully!");
    EXPECT_TRUE(g.logged(0, "Handle Chip RSSD Mass Erasing......"));
}

TEST(Operations, Preconditions) {
    Bench bench;
    // The checks come in this order: chip chosen, file loaded, device connected, and for
    // readAddress both device and chip.
    bench.station().erase();
    EXPECT_EQ(bench.op.informations, std::vector<std::string>{"请先选择芯片型号！"});
    bench.station().selectChip("MSP430F149x", 10, 0x00);
    bench.op.informations.clear();
    bench.station().program();
    EXPECT_EQ(bench.op.informations, std::vector<std::string>{"请先加载目标文件！"});
    bench.op.informations.clear();
    bench.station().readChip();
    EXPECT_EQ(bench.op.informations, std::vector<std::string>{"请连接好设备！"});
    bench.op.informations.clear();
    bench.station().readAddress(0, 16);
    EXPECT_EQ(bench.op.informations, std::vector<std::string>{"请连接好设备和芯片！"});
    bench.op.informations.clear();
    bench.station().erase();  // no programmer: the setup is prepared, nothing else happens
    EXPECT_TRUE(bench.op.informations.empty());
}

TEST(Operations, FailuresEndOnlyTheirOwnChannel) {
    struct Case {
        const char* chip;
        sim::FaultPlan fault;
        const char* message;
    };
    // Each plan breaks box 1 only: an erase status of 44, 193 or 100, a reply with a bad check, or
    // a dropped reply.
    sim::FaultPlan flash, locked, general, badCheck, drop;
    flash.status["erase"] = 44;
    locked.status["erase"] = 193;
    general.status["erase"] = 100;
    badCheck.badCheck = 1;
    drop.dropReply = 1;
    // Status 100 appears in decimal as 0100 and in hex as 0x64; the other faults map to their own
    // messages.
    const Case cases[] = {
        {"MSP430F149x", flash, "Flash Memory错误！"},
        {"MSPM0G3507xx", locked, "BSL Locked Error!"},
        {"MSPM0G3507xx", general, "操作失败！错误代码: 0100/0x64"},
        {"MSP430F149x", badCheck, "数据包校验错误！"},
        {"MSP430F149x", drop, "命令执行操作超时！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Box 1 is the faulty one of three; boxes 0 and 2 must still finish their erase.
        Gang g(3, c.chip, {{}, c.fault});
        g.station().erase();
        g.runUntilIdle();
        EXPECT_EQ(g.last(1), c.message);
        EXPECT_FALSE(g.blue(1));
        EXPECT_EQ(g.last(0), "Chip has been erased!");
        EXPECT_EQ(g.last(2), "Chip has been erased!");
        EXPECT_TRUE(g.blue(0));
        EXPECT_TRUE(g.blue(2));
    }
}

TEST(Operations, BusyChannelsAreSkipped) {
    sim::FaultPlan slow;
    // Box 0 drops its reply, so its erase stays pending.
    slow.dropReply = 1;
    Gang g(2, "MSP430F149x", {slow});
    g.station().erase();
    // deliver passes the replies that exist without running to idle, so channel 0 stays busy.
    g.deliver();
    EXPECT_TRUE(g.station().channels()[0].busy);
    const std::size_t sent = g.port(0).written.size();
    g.station().blankCheck();
    g.deliver();
    // blankCheck skips the busy box: no frame goes to box 0, box 1 runs, and channel 0 keeps its
    // erase.
    EXPECT_EQ(g.port(0).written.size(), sent);
    EXPECT_EQ(g.last(1), "Chip is Blank!");
    EXPECT_EQ(g.station().channels()[0].currentOp, ops::OP_ERASE);
}

TEST(AutoProgram, Msp430EndsWithProgrammingSuccess) {
    Gang g(2, "MSP430F149x");
    g.station().autoProgram();
    g.runUntilIdle();
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(g.last(ch), "Programming Success!");
        EXPECT_TRUE(g.logged(ch, "Chip has been erased!"));
        EXPECT_TRUE(g.logged(ch, "Main Flash Verification Success!"));
        // MSP430 auto-program ends on "Programming Success!" and never logs "Auto-Program
        // Success!".
        EXPECT_FALSE(g.logged(ch, "Auto-Program Success!"));
        EXPECT_TRUE(sameMain(g, ch));
    }
}

TEST(AutoProgram, Mspm0WithNonmainEndsWithAutoProgramSuccess) {
    Gang g(1, "MSPM0G3507xx");
    // With this checkbox set, MSPM0 auto-program includes the NONMAIN write and ends on
    // "Auto-Program Success!", followed by a rule of 36 dashes in the main log.
    g.station().setControlChecked(ChkBoxEnInfoEP, true);
    g.station().autoProgram();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Auto-Program Success!");
    EXPECT_TRUE(g.logged(0, "NONMAIN Data programming Success!!"));
    EXPECT_EQ(g.log().back(), std::string(36, '-'));
}

// The first line of ResDW.Txt in the bench folder, or an empty string if the file is absent.
std::string resultFile(Bench& b) {
    std::ifstream in(b.folder / "ResDW.Txt");
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(BatchMode, EndsWithSuccessWhenEveryBoxSucceeded) {
    Gang g(2, "MSP430F149x");
    // With auto-exit on, the timer tick after the run requests the close, and the result file
    // holds the outcome of the batch.
    g.station().setAutoExit(true);
    g.station().download();
    g.runUntilIdle();
    g.station().timer1Tick();
    EXPECT_TRUE(g.station().closeRequested());
    EXPECT_EQ(resultFile(g), "Download Success");
}

TEST(BatchMode, EndsWithFailureWhenABoxFailed) {
    sim::FaultPlan bad;
    // One box failing the load step with status 44 makes the whole batch a failure.
    bad.status["load"] = 44;
    Gang g(2, "MSP430F149x", {{}, bad});
    g.station().setAutoExit(true);
    g.station().download();
    g.runUntilIdle();
    g.station().timer1Tick();
    EXPECT_TRUE(g.station().closeRequested());
    EXPECT_EQ(resultFile(g), "Download Failed!");
}

TEST(BatchMode, ExitCommandWritesTheResult) {
    sim::FaultPlan bad;
    bad.status["setup"] = 69;
    Gang g(2, "MSP430F149x", {{}, bad});
    g.station().download();
    g.runUntilIdle();
    // exitCommand writes the result at once, with no timer tick, and closes port 0.
    g.station().exitCommand();
    EXPECT_EQ(resultFile(g), "Download Failed!");
    EXPECT_FALSE(g.port(0).isOpen());
}

}  // namespace

namespace {

TEST(AutoProgram, Msp430WithInformationAndBslSteps) {
    Gang g(1, "MSP430F5529");
    // Both checkboxes and the BSL option are set, which adds the information and BSL steps to
    // auto-program.
    g.station().setControlChecked(ChkBoxEnInfoEP, true);
    g.station().setControlChecked(ChkBoxEnPrtInfoEP, true);
    g.station().project().bslOption = true;
    // Information programming carries no record: the box places it from the downloaded setup.
    g.station().download();
    g.runUntilIdle();
    ASSERT_EQ(g.last(0), "Download Success!");
    // The download's lines are counted so that only auto-program's lines are compared below.
    const std::size_t downloadLines = g.channelLog(0).size();
    g.station().autoProgram();
    g.runUntilIdle();
    const std::vector<std::string> expected{"执行芯片擦除......",
                                            "Chip has been erased!",
                                            "开始Main Flash编程......",
                                            "Main Flash Programming Success!",
                                            "Programming Info Data......",
                                            "Info Data Programming Success!",
                                            "Programming BSL Memory......",
                                            "BSL Memory Programming Success!",
                                            "Do Main Flash Verification......",
                                            "Main Flash Verification Success!",
                                            "Programming Success!"};
    auto lines = g.channelLog(0);
    // Removes the download's lines from the front.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(downloadLines));
    EXPECT_EQ(lines, expected);
}

TEST(AutoProgram, Mspm0WithoutNonmainAndAFailureMidChain) {
    sim::FaultPlan bad;
    // Box 1 fails programming with status 49, while boxes 0 and 2 finish.
    bad.status["program"] = 49;
    Gang g(3, "MSPM0G3507xx", {{}, bad});
    g.station().autoProgram();
    g.runUntilIdle();
    EXPECT_EQ(g.last(0), "Programming Success!");
    EXPECT_EQ(g.last(1), "数据编程校验错误!");
    EXPECT_FALSE(g.blue(1));
    EXPECT_EQ(g.last(2), "Programming Success!");
    EXPECT_TRUE(g.station().channels()[1].sequence);  // kept until the next manual command
    g.station().erase();
    // Starting a manual command clears the sequence at once, before any reply is delivered.
    EXPECT_FALSE(g.station().channels()[1].sequence);
}

}  // namespace

// Every unit the station programs counts on its socket, as every unit is recorded; the box
// cycles' counters, which the production log's total line prints, stay theirs alone. A
// command that programs no chip counts nothing and is no "OK".
TEST(AutoProgram, UnitsCountOnTheirSocketAndLeaveTheBoxCycleCountersAlone) {
    // Box 1 fails programming with status 49 on every run.
    sim::FaultPlan bad;
    bad.status["program"] = 49;
    Gang g(2, "MSP430F149x", {{}, bad});
    const ops::Channels& channels = g.station().channels();
    // A blank check programs no unit, so the verdict is "done" and both unit counts stay 0.
    g.station().blankCheck();
    g.runUntilIdle();
    EXPECT_EQ(ops::socketVerdict(channels[0]).words, "done");
    EXPECT_EQ(channels[0].unitsOk + channels[0].unitsNg, 0U);

    // Two auto-program runs: box 0 succeeds twice and box 1 fails twice.
    for (int run = 0; run < 2; ++run) {
        g.station().autoProgram();
        g.runUntilIdle();
    }
    EXPECT_EQ(channels[0].unitsOk, 2U);
    EXPECT_EQ(channels[0].unitsNg, 0U);
    EXPECT_EQ(channels[1].unitsOk, 0U);
    EXPECT_EQ(channels[1].unitsNg, 2U);
    EXPECT_EQ(ops::socketVerdict(channels[0]).words, "OK");
    EXPECT_EQ(ops::socketVerdict(channels[1]).words, "NG: 数据编程校验错误!");
    // unitTotals adds up the channels' units: 2 OK from channel 0 and 2 NG from channel 1.
    const ops::UnitTally total = ops::unitTotals(channels);
    EXPECT_EQ(total.ok, 2U);
    EXPECT_EQ(total.ng, 2U);
    // Counting units leaves the box cycle counters at 0.
    EXPECT_EQ(channels[0].okCount + channels[1].ngCount, 0U);
    EXPECT_EQ(channels.totalOk + channels.totalNg, 0U);

    // A later erase turns the verdict back to "done" without changing the units already counted.
    g.station().erase();
    g.runUntilIdle();
    EXPECT_EQ(ops::socketVerdict(channels[0]).words, "done");
    EXPECT_EQ(channels[0].unitsOk, 2U);
}

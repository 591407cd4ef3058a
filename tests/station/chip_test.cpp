/*
 * Tests choosing a chip on the station. Each test checks one of these effects: the chip
 * descriptor, the model's labels and log lines, what cancelling does, the default NONMAIN image
 * for MSPM0 parts, the warnings from checkNonmain, and the bytes collectOptions writes into the
 * image. The Bench supplies the station, its log and the operator's recorded warnings,
 * informations and beeps.
 */
#include <gtest/gtest.h>

#include "bench.h"
#include "chip/catalogue.h"

namespace {

using namespace gf;
using gf::test::Bench;
using enum chip::ControlId;

// Selecting a chip fills the descriptor (120 KiB, variant 23) and the model's name, main-flash
// range and size labels. It also writes a report that opens with the selection line and closes
// with a rule of 46 dashes.
TEST(ChipSelection, ChoosingAppliesTheMapAndReports) {
    Bench bench;
    bench.selectChip("MSP430F2619");
    const auto& chip = bench.station().chip();
    EXPECT_TRUE(bench.station().chipSelected());
    EXPECT_EQ(chip.sizeKib, 120);
    EXPECT_EQ(chip.variant, 23);
    const auto& model = bench.station().model();
    EXPECT_EQ(model.mcuNameEdit, "MSP430F2619");
    EXPECT_EQ(model.labelMF, "MainF:0x02100~0x1ffff");
    EXPECT_EQ(model.flashLabel, "120K Bytes.");
    EXPECT_EQ(bench.log().front(), "> 12:34:56 Chip \"MSP430F2619\" is Selected!");
    EXPECT_EQ(bench.log().back(), std::string(46, '-'));
}

// Re-selecting the chip already shown does not re-apply it. No log lines are added, and the JTAG
// radio button checked in between stays checked.
TEST(ChipSelection, ReChoosingTheShownChipWritesNoReport) {
    Bench bench;
    bench.selectChip("MSP430F5529");
    const std::size_t lines = bench.log().size();
    bench.station().setControlChecked(RadioBtnJTAG, true);
    bench.selectChip("MSP430F5529");
    EXPECT_EQ(bench.log().size(), lines);
    EXPECT_TRUE(bench.station().model().controls[RadioBtnJTAG].checked);
}

// Cancelling the first selection still marks a chip as selected, using the start-up descriptor.
// That descriptor has an empty name and main flash starting at 0x1100.
TEST(ChipSelection, FirstCancelAppliesTheStartUpDescriptor) {
    Bench bench;
    bench.station().beginChipSelection();
    bench.station().endChipSelection();
    EXPECT_TRUE(bench.station().chipSelected());
    EXPECT_EQ(bench.station().model().mcuNameEdit, "");
    EXPECT_EQ(bench.log().front(), "> 12:34:56 Chip \"\" is Selected!");
    EXPECT_EQ(bench.station().chip().mainStart, 0x1100U);
    const std::size_t lines = bench.log().size();
    bench.station().beginChipSelection();
    bench.station().endChipSelection();  // a second cancel changes nothing
    EXPECT_EQ(bench.log().size(), lines);
}

// For an MSPM0 part, selection fills the NONMAIN buffer with defaults and clears the fileLoaded
// flag. The byte at 0x200 lies just past the 512-byte NONMAIN range in the label, so it stays
// 0xFF.
TEST(ChipSelection, Mspm0GetsItsDefaultNonmainAndLosesTheLoadedImage) {
    Bench bench;
    bench.station().image().fileLoaded = true;
    bench.selectChip("MSPM0G3507xx");
    const auto nonmain = bench.station().image().nonmain();
    EXPECT_EQ(nonmain[0], 0x01);
    EXPECT_EQ(nonmain[4], 0xBB);
    EXPECT_EQ(nonmain[0x200], 0xFF);
    EXPECT_FALSE(bench.station().image().fileLoaded);
    EXPECT_EQ(bench.station().model().labelIF, "NONMAIN:0x41c00000~0x41c001ff");
}

// Changing NONMAIN byte 4 makes checkNonmain check the fuse and info-erase boxes, show the
// information-flash view and warn once. A second check adds neither a warning nor another CRC
// message, because the first check repaired the CRC.
TEST(ChipSelection, ProtectedNonmainChecksDisableSwdWithOneWarning) {
    Bench bench;
    bench.selectChip("MSPM0G3507xx");
    bench.op.informations.clear();  // the missing driver file
    bench.station().image().nonmain()[4] = 0x00;
    bench.station().checkNonmain();
    const auto& controls = bench.station().model().controls;
    EXPECT_TRUE(controls[CheckBoxFuse].checked);
    EXPECT_TRUE(controls[ChkBoxEnInfoEP].checked);
    EXPECT_TRUE(controls[InfoFlash].visible);
    EXPECT_EQ(bench.op.warnings, std::vector<std::string>{"注意：关闭SWD， 芯片将不可再烧写！"});
    // The changed byte broke the BCR CRC: reported once, repaired.
    EXPECT_EQ(bench.op.informations,
              std::vector<std::string>{"NONMAIN BCR CRC Data Error!, Re-Set CRC Data!"});
    bench.station().checkNonmain();
    EXPECT_EQ(bench.op.warnings.size(), 1U);
    EXPECT_EQ(bench.op.informations.size(), 1U);
}

// The same protected NONMAIN in command-line mode produces no warning or information box.
TEST(ChipSelection, CommandLineModeShowsNoBoxes) {
    Bench bench;
    bench.station().setCommandLineMode(true);
    bench.selectChip("MSPM0G3507xx");
    bench.op.informations.clear();  // the missing driver file
    bench.station().image().nonmain()[4] = 0x00;
    bench.station().checkNonmain();
    EXPECT_TRUE(bench.op.warnings.empty());
    EXPECT_TRUE(bench.op.informations.empty());
}

// With JTAG and the fuse checked on an FR2433, collectOptions writes 0x55 into main-image bytes
// 0xFF80..0xFF83 and leaves fuseCode at 0.
TEST(ChipSelection, CollectingTheFr2xxLockWritesTheImage) {
    Bench bench;
    bench.selectChip("MSP430FR2433");
    bench.station().setControlChecked(RadioBtnJTAG, true);
    bench.station().setControlChecked(CheckBoxFuse, true);
    bench.station().collectOptions();
    const auto main = bench.station().image().main();
    for (std::size_t a = 0xFF80; a <= 0xFF83; ++a) {
        EXPECT_EQ(main[a], 0x55);
    }
    EXPECT_EQ(bench.station().optionFields().fuseCode, 0);
    EXPECT_TRUE(bench.station().image().fileLoaded);  // the main check ran again
}

// On an MSPM0 part, checking the fuse makes collectOptions write these exact values into NONMAIN
// bytes 4..7.
TEST(ChipSelection, CollectingMspm0WritesTheSwdBytes) {
    Bench bench;
    bench.station().setCommandLineMode(true);
    bench.selectChip("MSPM0C1104xx");
    bench.station().setControlChecked(CheckBoxFuse, true);
    bench.station().collectOptions();
    const auto nonmain = bench.station().image().nonmain();
    EXPECT_EQ(nonmain[4], 0xFF);
    EXPECT_EQ(nonmain[5], 0xFF);
    EXPECT_EQ(nonmain[6], 0xBB);
    EXPECT_EQ(nonmain[7], 0xAA);
}

}  // namespace

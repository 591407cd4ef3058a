/*
 * Tests how option controls follow the chosen chip and how they map to option fields. Applied
 * chooses a catalogue chip, applies its ranges unless it is MSPM0, and runs applyOptionRules. The
 * click handlers then change the controls that depend on one another. collectOptions turns control
 * values into OptionFields and updates the chip's flags and option word, and restoreOptionControls
 * maps fields back onto the controls.
 */
#include "chip/options.h"

#include <gtest/gtest.h>

#include "chip/catalogue.h"
#include "chip/rules.h"

namespace {

using namespace gf::chip;
using enum ControlId;

// Confirms every question and keeps each warning, so a test can count them.
struct NoOperator : gf::Operator {
    void information(std::string_view) override {}
    bool confirm(std::string_view) override { return true; }
    void warning(std::string_view text) override { warnings.emplace_back(text); }
    void beep() override {}
    std::vector<std::string> warnings;
};

// A chip chosen and applied as the station does it.
struct Applied {
    ChipDescriptor chip;
    OptionControls controls;
    // findChip's result is used without a check, so only catalogue names may be passed.
    explicit Applied(std::string_view name) {
        const auto entry = findChip(name);
        chooseChip(chip, name, entry->position, entry->series->family);
        if (!chip.mspm0Mode) {
            applyRanges(chip);
        }
        applyOptionRules(controls, chip, false);
    }
};

// Every chip offers JTAG. In these cases SBW is the selected default whenever it is offered, and
// the two-wire flag is set exactly for those chips. The family-A flag varies on its own.
TEST(OptionRules, InterfacesOfferedPerFamily) {
    struct Case {
        const char* name;
        bool sbw, bsl;
        ControlId selected;
        bool twoWire, familyA;
    };
    const Case cases[] = {
        {"MSP430F1101x", false, true, RadioBtnJTAG, false, false},
        {"MSP430F2101", true, false, RadioButtonSBW, true, true},
        {"MSP430F223x", false, true, RadioBtnJTAG, false, true},
        {"MSP430F2619", false, true, RadioBtnJTAG, false, true},
        {"MSP430AFE25x", true, true, RadioButtonSBW, true, true},
        {"MSP430I2020", true, false, RadioButtonSBW, true, true},
        {"MSP430F4132", true, true, RadioButtonSBW, true, false},
        {"MSP430F149x", false, true, RadioBtnJTAG, false, false},
        {"MSP430F47197", false, true, RadioBtnJTAG, false, true},
        {"MSP430F5529", true, true, RadioButtonSBW, true, true},
        {"MSP430FR5969", true, false, RadioButtonSBW, true, true},
        {"DRV91670xx", true, false, RadioButtonSBW, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Applied a(c.name);
        EXPECT_TRUE(a.controls[RadioBtnJTAG].enabled);
        EXPECT_EQ(a.controls[RadioButtonSBW].enabled, c.sbw);
        EXPECT_EQ(a.controls[RadioBtnBSL].enabled, c.bsl);
        EXPECT_TRUE(a.controls[c.selected].checked);
        EXPECT_EQ(selectedInterface(a.controls),
                  c.selected == RadioButtonSBW ? kInterfaceSbw : kInterfaceJtag);
        EXPECT_EQ((a.chip.chipFlags & kFlagTwoWire) != 0, c.twoWire);
        EXPECT_EQ((a.chip.chipFlags & kFlagFamilyA) != 0, c.familyA);
    }
}

TEST(OptionRules, ChipWithoutInformationMemoryDisablesItsOptions) {
    // FR2111 has no information memory, so both information options are disabled; FR2033 keeps
    // them.
    const Applied a("MSP430FR2111");
    EXPECT_FALSE(a.controls[ChkBoxEnInfoEP].enabled);
    EXPECT_FALSE(a.controls[ChkBoxEnPrtInfoEP].enabled);
    EXPECT_TRUE(Applied("MSP430FR2033").controls[ChkBoxEnInfoEP].enabled);
}

TEST(OptionRules, Mspm0OffersSwdAndBslWithNonmainOptions) {
    // On MSPM0 the JTAG button is reused as SWD and the SBW button is hidden. The information
    // controls become NONMAIN ones, and the voltage and NONMAIN-write controls are shown.
    const Applied a("MSPM0G3507xx");
    EXPECT_EQ(a.controls[RadioBtnJTAG].caption, "SWD");
    EXPECT_TRUE(a.controls[RadioBtnJTAG].checked);
    EXPECT_FALSE(a.controls[RadioButtonSBW].visible);
    EXPECT_TRUE(a.controls[RadioBtnBSL].enabled);
    EXPECT_EQ(a.controls[CheckBoxFuse].caption, "Diable SWD");
    EXPECT_TRUE(a.controls[CheckBoxFuse].enabled);
    EXPECT_EQ(a.controls[ChkBoxEnInfoEP].caption, "允许擦写NONMAIN");
    EXPECT_FALSE(a.controls[ChkBoxEnPrtInfoEP].visible);
    EXPECT_TRUE(a.controls[RadioGrpVolt].visible);
    EXPECT_TRUE(a.controls[SpdBtnWtNoMA].visible);
    EXPECT_FALSE(a.controls[SpdBtnFuse].visible);
    EXPECT_EQ(a.controls[InfoFlash].caption, "NONMAIN");
    EXPECT_FALSE(a.controls[InfoFlash].visible);
}

TEST(ClickRules, FuseWarnsAndAllowsNonmainWrite) {
    Applied a("MSPM0G3507xx");
    NoOperator op;
    // Checking the fuse box warns once and also checks the NONMAIN write box.
    setFuseChecked(a.controls, a.chip, true, op, false);
    EXPECT_EQ(op.warnings, std::vector<std::string>{kFuseWarning});
    EXPECT_TRUE(a.controls[ChkBoxEnInfoEP].checked);
    setFuseChecked(a.controls, a.chip, true, op, false);  // no change, no second warning
    EXPECT_EQ(op.warnings.size(), 1U);
    setFuseChecked(a.controls, a.chip, false, op, false);
    // After it is unchecked, checking it again with the last argument true gives no warning, so
    // the count stays at 1.
    setFuseChecked(a.controls, a.chip, true, op, true);  // command-line mode: silent
    EXPECT_EQ(op.warnings.size(), 1U);
}

TEST(ClickRules, InformationBoxGatesTheProtectedSegmentBox) {
    // The protected-segment box is enabled only while the information box is checked. Unchecking
    // the information box also unchecks it.
    Applied f5("MSP430F5529");
    f5.controls[ChkBoxEnInfoEP].checked = true;
    clickEnInfoEP(f5.controls, f5.chip);
    EXPECT_TRUE(f5.controls[ChkBoxEnPrtInfoEP].enabled);
    f5.controls[ChkBoxEnPrtInfoEP].checked = true;
    f5.controls[ChkBoxEnInfoEP].checked = false;
    clickEnInfoEP(f5.controls, f5.chip);
    EXPECT_FALSE(f5.controls[ChkBoxEnPrtInfoEP].enabled);
    EXPECT_FALSE(f5.controls[ChkBoxEnPrtInfoEP].checked);
    // F149x never enables the protected-segment box, even with the information box checked.
    Applied f1("MSP430F149x");
    f1.controls[ChkBoxEnInfoEP].checked = true;
    clickEnInfoEP(f1.controls, f1.chip);
    EXPECT_FALSE(f1.controls[ChkBoxEnPrtInfoEP].enabled);
}

TEST(Collect, ControlValuesBecomeOptionFields) {
    Applied a("MSP430F149x");
    // Traced values: clock choice 8 gives tckSpeed 128, a delay of 10000 gives 199, and a power-on
    // time of 2000 gives 200.
    a.controls[ComBoxSpdCLK].value = 8;
    a.controls[SpinEditSDIO].value = 10000;
    a.controls[SpinEditPowOn].value = 2000;
    a.controls[CheckBoxAut].checked = true;
    a.controls[ChkBoxEnInfoEP].checked = true;
    a.controls[CheckBoxBSL].checked = true;
    OptionFields f;
    collectOptions(a.controls, a.chip, f);
    EXPECT_EQ(f.tckSpeed, 128);
    EXPECT_EQ(f.sbwDelay, 199);
    EXPECT_EQ(f.chipIn, 17);
    EXPECT_EQ(f.powerUp, 200);
    EXPECT_EQ(f.autoDetect, 15);
    // With the information and BSL boxes checked the code is 63; with both cleared it is 0, and
    // the option word's information bits go from 6 to 4.
    EXPECT_EQ(f.infoEraseCode, 15 + 48);
    EXPECT_EQ(a.chip.optionWord & kOptionInfoMask, 6);
    a.controls[ComBoxSpdCLK].value = 0;
    a.controls[SpinEditSDIO].value = 100;
    a.controls[ChkBoxEnInfoEP].checked = false;
    a.controls[CheckBoxBSL].checked = false;
    collectOptions(a.controls, a.chip, f);
    EXPECT_EQ(f.tckSpeed, 0);
    EXPECT_EQ(f.sbwDelay, 1);
    EXPECT_EQ(f.infoEraseCode, 0);
    EXPECT_EQ(a.chip.optionWord & kOptionInfoMask, 4);
}

TEST(Collect, FuseCodesAndTheFr2xxLock) {
    // On F149x the fuse is sent as fuseCode 15. On FR2433 it becomes a separate FR2 fuse write,
    // and fuseCode stays 0.
    Applied f1("MSP430F149x");
    f1.controls[CheckBoxFuse].checked = true;
    OptionFields f;
    EXPECT_FALSE(collectOptions(f1.controls, f1.chip, f).writeFr2Fuse);
    EXPECT_EQ(f.fuseCode, 15);
    Applied fr2("MSP430FR2433");
    fr2.controls[CheckBoxFuse].checked = true;
    EXPECT_TRUE(collectOptions(fr2.controls, fr2.chip, f).writeFr2Fuse);
    EXPECT_EQ(f.fuseCode, 0);
}

TEST(Collect, Mspm0SwdBytesInterfaceAndNonmainFlag) {
    Applied m0("MSPM0G3507xx");
    OptionFields f;
    // With MSPM0 defaults, NONMAIN bytes 4 to 7 are BB AA BB AA, the interface byte is 0x20 for
    // SWD, and the option word stays 0.
    auto effects = collectOptions(m0.controls, m0.chip, f);
    ASSERT_TRUE(effects.nonmainBytes4to7.has_value());
    EXPECT_EQ(*effects.nonmainBytes4to7, (std::array<std::uint8_t, 4>{0xBB, 0xAA, 0xBB, 0xAA}));
    EXPECT_EQ(f.interfaceByte, 0x20);  // SWD selected
    EXPECT_EQ(f.infoEraseCode, 15);
    EXPECT_EQ(m0.chip.optionWord, 0);
    m0.controls[CheckBoxFuse].checked = true;
    m0.controls[ChkBoxEnInfoEP].checked = true;
    m0.controls[RadioGrpVolt].value = 1;
    effects = collectOptions(m0.controls, m0.chip, f);
    // With the fuse, NONMAIN write and voltage choice 1 set, the first two bytes become FF FF and
    // the interface byte gains 0x80 (0xA0). The NONMAIN write flag is then set.
    EXPECT_EQ(*effects.nonmainBytes4to7, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xBB, 0xAA}));
    EXPECT_EQ(f.interfaceByte, 0xA0);
    EXPECT_EQ(m0.chip.chipFlags & kFlagNonmainWrite, kFlagNonmainWrite);
}

TEST(Collect, NoInformationMemoryDropsTheInformationOptions) {
    Applied a("MSP430FR2111");
    a.controls[ChkBoxEnInfoEP].checked = true;
    a.controls[ChkBoxEnPrtInfoEP].checked = true;
    OptionFields f;
    // The stale checks are cleared here, so they reach neither the fields nor the
    // protected-information flag.
    collectOptions(a.controls, a.chip, f);
    EXPECT_FALSE(a.controls[ChkBoxEnInfoEP].checked);
    EXPECT_EQ(f.infoEraseCode, 0);
    EXPECT_EQ(a.chip.chipFlags & kFlagProtectedInfo, 0);
}

TEST(Restore, ControlsComeBackFromTheFields) {
    Applied a("MSP430F5529");
    OptionFields f;
    f.chipIn = 20;
    f.powerUp = 15;
    f.autoDetect = 15;
    f.interfaceByte = kInterfaceBsl | 0x08;
    f.fuseCode = 15;
    f.infoEraseCode = 15 + 48;
    f.checksumDisplay = 3;
    a.chip.chipFlags |= kFlagProtectedInfo;
    // Traced values: chipIn 20 comes back as 600 and powerUp 15 as 150. The BSL interface byte
    // selects the BSL button and clears SBW, and every fuse, information and display field returns
    // to its control.
    restoreOptionControls(a.controls, a.chip, f, {0xBB, 0xAA, false});
    EXPECT_EQ(a.controls[SpinEditIn].value, 600);
    EXPECT_EQ(a.controls[SpinEditPowOn].value, 150);
    EXPECT_TRUE(a.controls[SpinEditIn].enabled);
    EXPECT_TRUE(a.controls[RadioBtnBSL].checked);
    EXPECT_FALSE(a.controls[RadioButtonSBW].checked);
    EXPECT_TRUE(a.controls[ChkBoxBSLWO].checked);
    EXPECT_TRUE(a.controls[CheckBoxFuse].checked);
    EXPECT_TRUE(a.controls[ChkBoxEnInfoEP].checked);
    EXPECT_TRUE(a.controls[ChkBoxEnPrtInfoEP].checked);
    EXPECT_TRUE(a.controls[CheckBoxBSL].checked);
    EXPECT_EQ(a.controls[RadioGrpDSP].value, 3);
}

}  // namespace

/*
 * Tests the serial-number helpers: where a serial's bytes land in memory, how serial texts parse,
 * the click handlers that switch the display format and enable fields, and readSerialSettings,
 * which turns the controls into a mode, start and increment for a chosen chip.
 */
#include "ops/serials.h"

#include <gtest/gtest.h>

#include "chip/catalogue.h"
#include "chip/rules.h"

namespace {

using namespace gf;
using namespace gf::ops;
using enum chip::ControlId;

// serialBytes yields address and byte pairs starting at 0x1000, and this maps each address back to
// an index.
std::vector<std::uint8_t> placed(std::uint32_t low, std::uint32_t high, int length, bool reverse) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    for (const auto& [at, b] : serialBytes(low, high, 0x1000, length, reverse)) {
        bytes[at - 0x1000] = b;
    }
    return bytes;
}

TEST(Serials, BytePlacement) {
    // Unreversed, the low byte comes first; reversed, the high byte does. In 8-byte form the high
    // word takes the half that its order puts first.
    EXPECT_EQ(placed(0x12345678, 0, 4, false), (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(placed(0x12345678, 0, 4, true), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(placed(2, 1, 8, true), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(placed(2, 1, 8, false), (std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(Serials, NumberTexts) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // Decimal is accepted only up to 2147483647, while hex reaches 0xFFFFFFFF; surrounding spaces
    // are ignored.
    const Case cases[] = {
        {"10", 10},
        {" 0x1F ", 0x1F},
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"2147483647", 2147483647},
        {"2147483648", {}},
        {"0x100000000", {}},
        {"12a", {}},
        {"", {}},
        {"0x", {}},
        {"-1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSerialNumber(c.text), c.value) << c.text;
    }
}

TEST(Serials, DisplayConversionBothWays) {
    chip::OptionControls c;
    c[SNEdit].text = "0x000000FF";
    c[SNEditH].text = "0x00000001";
    c[ChkBoxSNDP].checked = true;
    // Checking decimal display turns both hex fields into decimal, and unchecking turns them back
    // into 8-digit lowercase hex.
    clickSerialDecimal(c);
    EXPECT_EQ(c[SNEdit].text, "255");
    EXPECT_EQ(c[SNEditH].text, "1");
    c[ChkBoxSNDP].checked = false;
    clickSerialDecimal(c);
    EXPECT_EQ(c[SNEdit].text, "0x000000ff");
}

TEST(Serials, EnablingRules) {
    chip::OptionControls c;
    // The serial fields start disabled and are enabled only by the click handlers.
    EXPECT_FALSE(c[SNEdit].enabled);
    c[CheckBoxSN].checked = true;
    clickSerialOn(c);
    EXPECT_TRUE(c[SNEdit].enabled);
    EXPECT_TRUE(c[AddrEdit].enabled);
    EXPECT_FALSE(c[SNEditH].enabled);
    c[CheckBox8B].checked = true;
    clickSerialEight(c);
    EXPECT_TRUE(c[SNEditH].enabled);
    c[CheckBoxCtrl].checked = true;
    clickCountLimit(c);
    EXPECT_TRUE(c[SpinEditNum].enabled);
}

TEST(Serials, SettingsAndModes) {
    chip::ChipDescriptor f149;
    chip::chooseChip(f149, "MSP430F149x", 10, 0x00);
    // applyRanges gives the chip its address ranges, which readSerialSettings uses to choose the
    // mode.
    chip::applyRanges(f149);
    chip::OptionControls c;
    c[CheckBoxSN].checked = true;
    c[SNEdit].text = "10";
    c[GainEdit].text = "2";
    c[AddrEdit].text = "0xF000";
    auto r = readSerialSettings(c, f149);
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.settings.mode, 3);
    EXPECT_EQ(r.settings.start, 10U);
    EXPECT_EQ(r.settings.increment, 2U);
    c[AddrEdit].text = "0x1010";  // information memory
    // 0x1010 lies in information memory, which changes the mode from 3 to 7.
    EXPECT_EQ(readSerialSettings(c, f149).settings.mode, 7);
    c[GainEdit].text = "two";
    r = readSerialSettings(c, f149);
    EXPECT_NE(r.error.find("'two' is not a valid serial number increment"), std::string::npos);
    c[CheckBoxSN].checked = false;
    c[GainEdit].text = "1";
    // With serial numbering off, the mode is 0.
    EXPECT_EQ(readSerialSettings(c, f149).settings.mode, 0);
}

}  // namespace

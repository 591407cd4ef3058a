/*
 * Tests for the hex views of the main, information and BSL areas, the mapping from a grid cell to
 * a buffer place, and the TI-TXT and binary image writers. A HexView holds a region, a first index
 * and a line count, and hexLine formats one 16-byte line with its address label, byte values and
 * printable text. Views and writers read whole aligned lines from the buffers, while address
 * labels follow the area's start.
 */
#include "image/hexview.h"

#include <gtest/gtest.h>

#include "applied_chip.h"

#include "chip/catalogue.h"
#include "chip/rules.h"
#include "image/writers.h"

namespace {

using namespace gf;
using namespace gf::image;

chip::ChipDescriptor applied(std::string_view name) {
    return gf::test::appliedChip(name);
}

TEST(HexView, MainViewOfTheStartUpMap) {
    const chip::ChipDescriptor start;  // main 0x1100..0xFFFF
    ImageBuffers image;
    image.main()[0x1100] = 'A';
    image.main()[0x1101] = 0x7F;
    image.main()[0x1102] = 0x80;
    image.main()[0x1103] = 0x7E;
    const HexView v = mainView(start);
    // 0x1100..0xFFFF is 0xEF00 bytes, or 3824 lines of 16. The last line, 3823, starts at 0x1100 +
    // 3823 * 16 = 0xFFF0.
    EXPECT_EQ(v.lines, 3824U);
    const HexLine first = hexLine(v, image, 0);
    EXPECT_EQ(first.address, "0x001100");
    EXPECT_EQ(first.bytes[0], 'A');
    EXPECT_EQ(first.text.substr(0, 5), "A..~.");  // DEL and bytes above it have no glyph
    EXPECT_EQ(hexLine(v, image, 3823).address, "0x00fff0");
}

TEST(HexView, InformationAndBslViews) {
    const auto m0 = applied("MSPM0C1104xx");
    const HexView nonmain = infoView(m0);
    EXPECT_EQ(nonmain.region, Region::Nonmain);
    // MSPM0C1104xx NONMAIN is 0x100 bytes, so 16 lines, labelled from 0x41C00000.
    EXPECT_EQ(nonmain.lines, 16U);
    ImageBuffers image;
    EXPECT_EQ(hexLine(nonmain, image, 1).address, "0x41c00010");
    const auto f149 = applied("MSP430F149x");
    EXPECT_EQ(infoView(f149).lines, 16U);
    EXPECT_EQ(hexLine(infoView(f149), image, 0).address, "0x001000");
    chip::ChipDescriptor odd = f149;
    odd.bslStart = 0x0C08;  // labels follow the start, bytes the aligned lines
    const HexView bsl = bslView(odd);
    EXPECT_EQ(bsl.lines, 64U);
    EXPECT_EQ(hexLine(bsl, image, 1).address, "0x000c18");
    EXPECT_EQ(bsl.firstIndex, 0x0C00U);
    EXPECT_EQ(hexHeader()[1], "  0");
    EXPECT_EQ(hexHeader()[16], "  f");
    EXPECT_EQ(hexHeader()[17], "Strings");
}

TEST(HexView, EditTargets) {
    const auto f1101 = applied("MSP430F1101x");  // information 0x1080..0x10FF
    const auto m0 = applied("MSPM0G3507xx");
    // Rows and columns count from 1, so row 2 column 16 is 0x1080 + 16 + 15 = 0x109F.
    EXPECT_EQ(editTarget(f1101, 1, 1)->index, 0x1080U);
    EXPECT_EQ(editTarget(f1101, 2, 16)->index, 0x109FU);
    EXPECT_EQ(editTarget(m0, 3, 5)->region, Region::Nonmain);
    // NONMAIN row 3 column 5 is index 2 * 16 + 4 = 36.
    EXPECT_EQ(editTarget(m0, 3, 5)->index, 36U);
    EXPECT_FALSE(editTarget(m0, 0, 5).has_value());
    EXPECT_FALSE(editTarget(m0, 1, 17).has_value());
}

TEST(HexView, EditTargetsAtTheEdgesOfTheInformationArea) {
    const auto f149 = applied("MSP430F149x");
    chip::ChipDescriptor odd = f149;  // cell (1, 1) is the start, not the start of its line
    odd.infoStart = 0x1008;
    odd.infoEnd = 0x1107;
    chip::ChipDescriptor high = f149;  // the 16-bit line number wraps after 0xFFFFF
    high.infoStart = 0xFFF80;
    high.infoEnd = 0x10007F;
    const auto fr6047 = applied("MSP430FR6047");  // a range, but no information segments
    chip::ChipDescriptor m0big = applied("MSPM0G3507xx");
    m0big.infoSegments = 200;
    m0big.infoEnd = m0big.infoStart + 200 * 128 - 1;
    struct Case {
        const chip::ChipDescriptor* chip;
        int row;
        int column;
        std::optional<std::size_t> index;
    };
    const Case cases[] = {
        {&odd, 1, 1, 0x1008},       {&odd, 16, 16, 0x1107},          {&odd, 17, 1, std::nullopt},
        {&high, 8, 16, 0xFFFFF},    {&high, 9, 1, std::nullopt},     {&fr6047, 1, 1, std::nullopt},
        {&m0big, 1024, 16, 0x3FFF}, {&m0big, 1025, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto at = editTarget(*c.chip, c.row, c.column);
        ASSERT_EQ(at.has_value(), c.index.has_value()) << c.row << "," << c.column;
        if (at) {
            EXPECT_EQ(at->index, *c.index);
        }
    }
    EXPECT_EQ(infoView(fr6047).lines, 32U);  // the view still shows the range
}

// The address line names the area's start while the data lines are whole aligned lines of
// the buffer, past which bytes read as 0xFF.
TEST(TiTxtImage, AddressLinesNameTheStartAndDataLinesStayAligned) {
    chip::ChipDescriptor d = applied("MSP430F149x");
    // Information starts at 0x1008, but its data line starts at 0x1000, so the byte 0x11 stored
    // there comes first after "@1008".
    d.infoStart = 0x1008;
    d.infoSegments = 1;
    d.mainStart = 0x1FFFF0;
    // Main runs from 0x1FFFF0 past the buffer end, so its second line reads as blank 0xFF bytes
    // before "q" ends the text.
    d.mainEnd = 0x20000F;
    ImageBuffers image;
    image.main()[0x1000] = 0x11;
    image.main()[0x1FFFF0] = 0x22;
    const std::string text = tiTxtImage(image, d);
    const std::string blank = "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff \n";
    EXPECT_EQ(text.substr(0, 6 + 49), "@1008\n11 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff \n");
    const std::size_t main = text.find("@1ffff0\n");
    ASSERT_NE(main, std::string::npos);
    EXPECT_EQ(text.substr(main + 8),
              "22 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff \n" + blank + "q\n");
    // The binary image is always kMainSize bytes, whatever the main range says.
    EXPECT_EQ(binaryImage(image, d).size(), kMainSize);
}

}  // namespace

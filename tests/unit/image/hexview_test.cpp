#include "image/hexview.h"

#include <gtest/gtest.h>

#include "applied_chip.h"

#include "chip/catalogue.h"
#include "chip/rules.h"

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
    const HexView v = mainView(start);
    EXPECT_EQ(v.lines, 3824U);
    const HexLine first = hexLine(v, image, 0);
    EXPECT_EQ(first.address, "0x001100");
    EXPECT_EQ(first.bytes[0], 'A');
    EXPECT_EQ(first.text.substr(0, 4), "A\x7F..");
    EXPECT_EQ(hexLine(v, image, 3823).address, "0x00fff0");
}

TEST(HexView, InformationAndBslViews) {
    const auto m0 = applied("MSPM0C1104xx");
    const HexView nonmain = infoView(m0);
    EXPECT_EQ(nonmain.region, Region::Nonmain);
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
    EXPECT_EQ(editTarget(f1101, 1, 1)->index, 0x1080U);
    EXPECT_EQ(editTarget(f1101, 2, 16)->index, 0x109FU);
    EXPECT_EQ(editTarget(m0, 3, 5)->region, Region::Nonmain);
    EXPECT_EQ(editTarget(m0, 3, 5)->index, 36U);
    EXPECT_FALSE(editTarget(m0, 0, 5).has_value());
    EXPECT_FALSE(editTarget(m0, 1, 17).has_value());
}

}  // namespace

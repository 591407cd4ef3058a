#include <gtest/gtest.h>

#include "base/strformat.h"
#include "bench.h"
#include "chip/catalogue.h"
#include "image/hexview.h"

namespace {

using namespace gf;
using gf::test::Bench;

struct EditBench : Bench {
    explicit EditBench(std::string_view chipName) {
        station().setCommandLineMode(true);
        installDriver();  // MSPM0 commands need it; others ignore it
        selectChip(chipName);
        station().image().fileLoaded = true;
    }
    std::uint8_t at(int row, int column) { return *station().infoViewByte(row, column); }
};

TEST(InfoViewEdits, EditOneByteTakesTheOperatorsIntegerText) {
    EditBench b("MSP430F149x");  // information 0x1000..0x10FF
    EXPECT_TRUE(b.station().editOneByte(1, 1, "300"));
    EXPECT_EQ(b.station().image().main()[0x1000], 0x2C);
    EXPECT_TRUE(b.station().editOneByte(2, 16, "  0x5a"));
    EXPECT_EQ(b.station().image().main()[0x101F], 0x5A);
    EXPECT_TRUE(b.station().editOneByte(1, 2, "$7"));
    EXPECT_EQ(b.at(1, 2), 0x07);

    EXPECT_FALSE(b.station().editOneByte(1, 1, "12k"));
    EXPECT_EQ(b.at(1, 1), 0x2C);
    ASSERT_FALSE(b.op.informations.empty());
    EXPECT_EQ(b.op.informations.back(), "'12k' is not a valid integer value");
}

TEST(InfoViewEdits, EditsFollowTheChecksums) {
    EditBench b("MSP430F149x");
    b.station().checkInfo();
    const std::uint16_t blank = b.station().checksums().infoAcc16;
    b.station().editOneByte(1, 1, "0x12");
    // The information check runs after the edit and reports the new sum.
    EXPECT_EQ(b.station().checksums().infoAcc16, static_cast<std::uint16_t>(blank - 0xFF + 0x12));
    const auto lines = b.log();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        gf::strformat("> Info Flash ACC/CRC CheckSum  = 0x%.4x",
                                      b.station().checksums().infoAcc16)),
              lines.end());
}

TEST(InfoViewEdits, FillWithStringGoesOnAtTheNextRow) {
    EditBench b("MSP430F149x");
    EXPECT_TRUE(b.station().fillWithString(1, 16, "AB"));
    EXPECT_EQ(b.station().image().main()[0x100F], 0x41);
    EXPECT_EQ(b.station().image().main()[0x1010], 0x42);
    // At most 16 characters are taken.
    b.station().fillWithString(3, 1, "0123456789abcdefXYZ");
    EXPECT_EQ(b.at(3, 16), 'f');
    EXPECT_EQ(b.at(4, 1), 0xFF);
}

TEST(InfoViewEdits, NothingChangesWithoutALoadedFile) {
    EditBench b("MSP430F149x");
    b.station().image().fileLoaded = false;
    EXPECT_FALSE(b.station().editOneByte(1, 1, "1"));
    EXPECT_FALSE(b.station().fillWithString(1, 1, "A"));
    b.station().fillByte(1, 1, 0x00);
    EXPECT_EQ(b.at(1, 1), 0xFF);
}

TEST(InfoViewEdits, Mspm0EditsTheNonmainBufferAndTheCheckRepairsTheBcrCrc) {
    EditBench b("MSPM0G3507xx");
    b.station().checkNonmain();
    const auto nonmain = b.station().image().nonmain();
    std::vector<std::uint8_t> before(nonmain.begin(), nonmain.begin() + 0x200);
    b.station().fillByte(1, 9, 0x00);  // a byte of the boot configuration block
    EXPECT_EQ(nonmain[8], 0x00);
    // Besides the edited byte, the block's CRC has changed with it.
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        changed += i != 8 && nonmain[i] != before[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 0);
}

// Information memory of the F149x ends at 0x10FF, where main flash begins at 0x1100: a
// string that runs past the last cell, or a cell below the view, must not reach main flash.
TEST(InfoViewEdits, EditsStayInsideTheInformationArea) {
    EditBench b("MSP430F149x");  // information 0x1000..0x10FF, main from 0x1100
    b.station().checkMain();
    const auto sums = b.station().checksums();
    const auto main = b.station().image().main();

    EXPECT_TRUE(b.station().fillWithString(16, 15, "ABCD"));
    EXPECT_EQ(main[0x10FE], 'A');
    EXPECT_EQ(main[0x10FF], 'B');
    EXPECT_EQ(main[0x1100], 0xFF);
    EXPECT_EQ(main[0x1101], 0xFF);
    const auto lines = b.log();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "> 12:34:56 Fill with string: 2 of the 4 characters lie past the end of the "
                  "information area and were not stored."),
        lines.end());

    EXPECT_FALSE(b.station().editOneByte(17, 1, "0x12"));
    b.station().fillByte(17, 1, 0x00);
    EXPECT_FALSE(b.station().fillWithString(17, 1, "A"));
    EXPECT_FALSE(b.station().infoViewByte(17, 1));
    EXPECT_EQ(main[0x1100], 0xFF);
    // Main flash is untouched, so the sums the setup record carries still hold.
    EXPECT_EQ(b.station().checksums().mainAcc32, sums.mainAcc32);
    EXPECT_EQ(b.station().checksums().mainAcc16, sums.mainAcc16);
}

TEST(InfoViewEdits, Mspm0EditsStayInsideTheNonmainArea) {
    EditBench b("MSPM0G3507xx");  // NONMAIN 512 bytes: 32 rows
    const auto nonmain = b.station().image().nonmain();
    const std::uint8_t after = nonmain[0x200];
    EXPECT_TRUE(b.station().fillWithString(32, 15, "WXYZ"));
    EXPECT_EQ(nonmain[0x1FE], 'W');
    EXPECT_EQ(nonmain[0x1FF], 'X');
    EXPECT_EQ(nonmain[0x200], after);
    EXPECT_FALSE(b.station().infoViewByte(33, 1));
}

TEST(InfoViewEdits, CellsOutsideTheGridChangeNothing) {
    EditBench b("MSP430F149x");
    EXPECT_FALSE(b.station().infoViewByte(0, 1));
    EXPECT_FALSE(b.station().infoViewByte(1, 0));
    EXPECT_FALSE(b.station().infoViewByte(1, 17));
    EXPECT_FALSE(b.station().fillWithString(0, 1, "A"));
}

}  // namespace

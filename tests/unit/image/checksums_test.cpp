#include "image/checksums.h"

#include <gtest/gtest.h>

#include "applied_chip.h"

#include "base/bytes.h"
#include "base/checks.h"
#include "chip/catalogue.h"
#include "chip/rules.h"

namespace {

using namespace gf;
using namespace gf::image;

chip::ChipDescriptor applied(std::string_view name) {
    return gf::test::appliedChip(name);
}

struct Lines : LogSink {
    void line(std::string_view t) override { lines.emplace_back(t); }
    void channelLine(int, std::string_view t) override { lines.emplace_back(t); }
    void plain(std::string_view t) override { lines.emplace_back(t); }
    std::vector<std::string> lines;
};

struct Boxes : Operator {
    void information(std::string_view t) override { shown.emplace_back(t); }
    bool confirm(std::string_view) override { return true; }
    void warning(std::string_view t) override { shown.emplace_back(t); }
    void beep() override {}
    std::vector<std::string> shown;
};

void loadDefaultNonmain(ImageBuffers& image, const chip::ChipDescriptor& d) {
    const auto bytes = chip::defaultNonmain(d);
    std::copy(bytes.begin(), bytes.end(), image.nonmain().begin());
}

TEST(Locate, AddressesMapByFamily) {
    const auto f149 = applied("MSP430F149x");
    const auto m0 = applied("MSPM0G3507xx");
    struct Case {
        const chip::ChipDescriptor* chip;
        std::uint32_t address;
        std::optional<Location> where;
    };
    const Case cases[] = {
        {&f149, 0xFFFE, Location{Region::Main, 0xFFFE}},
        {&f149, 0x1FFFFF, Location{Region::Main, 0x1FFFFF}},
        {&f149, 0x200000, std::nullopt},
        {&m0, 0x41C00010, Location{Region::Nonmain, 0x10}},
        {&m0, 0x41C00200, std::nullopt},
        {&m0, 0x1FFFF, Location{Region::Main, 0x1FFFF}},
        {&m0, 0x20000, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ImageBuffers::locate(c.address, *c.chip);
        ASSERT_EQ(got.has_value(), c.where.has_value()) << std::hex << c.address;
        if (got) {
            EXPECT_EQ(got->region, c.where->region);
            EXPECT_EQ(got->index, c.where->index);
        }
    }
}

TEST(MainCheck, SumsLinesAndPanels) {
    ImageBuffers image;
    const auto d = applied("MSP430F1101x");  // 0xFC00..0xFFFF
    image.main()[0xFC00] = 0x01;
    image.fileAcc32 = 0x1234;
    Checksums sums;
    Lines log;
    const ChecksumPanels panels = mainCheck(image, d, sums, log);
    EXPECT_TRUE(image.fileLoaded);
    EXPECT_EQ(sums.mainAcc32, 1023U * 0xFF + 1);
    EXPECT_EQ(sums.mainAcc16, static_cast<std::uint16_t>(1023U * 0xFF + 1));
    EXPECT_EQ(sums.mainCrc32Ti, checks::tiCrc32(image.main(), 0xFC00, 0xFFFF));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"", "> Main Flash ACC32 ChkSum = 0x0003fb02."}));
    EXPECT_EQ(panels.file, "文件校验和：0x1234");
    EXPECT_EQ(panels.chip, "芯片校验和：0x3fb02");

    const auto m0 = applied("MSPM0C1104xx");
    Lines m0log;
    const ChecksumPanels m0panels = mainCheck(image, m0, sums, m0log);
    EXPECT_EQ(sums.mainCrc32Ti, m0.blankCrc);  // an erased 16 KiB main flash
    EXPECT_EQ(m0log.lines.back(), "> Main Flash CRC32 ChkSum = 0x96f4c82c.");
    EXPECT_EQ(m0panels.chip, "芯片校验和：0x96f4c82c");
}

TEST(NonmainCheck, WrongBcrCrcIsReportedOnceAndRepaired) {
    ImageBuffers image;
    const auto d = applied("MSPM0G3507xx");
    loadDefaultNonmain(image, d);
    image.nonmain()[0x10] = 0x12;  // a BCR byte changed, its CRC not
    Checksums sums;
    Lines log;
    Boxes op;
    EXPECT_TRUE(nonmainCheck(image, d, sums, log, op, false).bcrRepaired);
    EXPECT_EQ(op.shown, std::vector<std::string>{"NONMAIN BCR CRC Data Error!, Re-Set CRC Data!"});
    EXPECT_EQ(getLe32(image.nonmain(), 0x5C), checks::tiCrc32(image.nonmain(), 0, 0x5B));
    const auto again = nonmainCheck(image, d, sums, log, op, false);
    EXPECT_FALSE(again.bcrRepaired);
    EXPECT_FALSE(again.bslRepaired);
    EXPECT_EQ(op.shown.size(), 1U);
    EXPECT_EQ(sums.nonmainAcc16,
              static_cast<std::uint16_t>(checks::byteSum(image.nonmain(), 0, 0x1FF)));
    EXPECT_EQ(log.lines.back(), "");
}

TEST(NonmainCheck, DefaultsAreCleanAndC11SkipsTheBslConfiguration) {
    for (const char* name : {"MSPM0G3507xx", "MSPM0L1306xx", "MSPM0C1104xx"}) {
        ImageBuffers image;
        const auto d = applied(name);
        loadDefaultNonmain(image, d);
        Checksums sums;
        Lines log;
        Boxes op;
        nonmainCheck(image, d, sums, log, op, false);
        EXPECT_TRUE(op.shown.empty()) << name;
        const bool bslLine =
            std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& l) {
                return l.starts_with("> NONMAIN BSL Configuration CRC32");
            });
        EXPECT_EQ(bslLine, std::string_view(name) != "MSPM0C1104xx") << name;
    }
}

TEST(NonmainCheck, RepairIsSilentInCommandLineMode) {
    ImageBuffers image;
    const auto d = applied("MSPM0G3507xx");
    loadDefaultNonmain(image, d);
    image.nonmain()[0x120] = 0;
    Checksums sums;
    Lines log;
    Boxes op;
    EXPECT_TRUE(nonmainCheck(image, d, sums, log, op, true).bslRepaired);
    EXPECT_TRUE(op.shown.empty());
    EXPECT_EQ(getLe32(image.nonmain(), 0x154), checks::tiCrc32(image.nonmain(), 0x100, 0x153));
}

TEST(NonmainCheck, ProtectionIsReadFromBytesFourAndFive) {
    ImageBuffers image;
    image.nonmain()[4] = 0xBB;
    image.nonmain()[5] = 0xAA;
    EXPECT_FALSE(nonmainProtected(image));
    image.nonmain()[5] = 0xAB;
    EXPECT_TRUE(nonmainProtected(image));
}

TEST(InfoCheck, ProgrammedAndProtectedSegments) {
    const auto d = applied("MSP430F5529");  // 0x1800..0x19FF
    ImageBuffers image;
    Checksums sums;
    Lines log;
    EXPECT_FALSE(infoCheck(image, d, sums, log).anyProgrammed);
    EXPECT_EQ(log.lines[0], "> Info Flash ACC/CRC CheckSum  = 0xfe00");
    image.main()[0x1800] = 0;
    auto r = infoCheck(image, d, sums, log);
    EXPECT_TRUE(r.anyProgrammed);
    EXPECT_FALSE(r.protectedSegmentUsed);
    image.main()[0x19C0] = 0;
    EXPECT_TRUE(infoCheck(image, d, sums, log).protectedSegmentUsed);
}

TEST(BslCheck, BlankBslIsNotPresent) {
    const auto d = applied("MSP430F149x");  // BSL 0x0C00..0x0FFF: 64 rows
    ImageBuffers image;
    Checksums sums;
    Lines log;
    bslCheck(image, d, sums, log);
    EXPECT_FALSE(image.bslPresent);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(bslRows(d), 64);
    image.main()[0x0FFF] = 0x12;
    bslCheck(image, d, sums, log);
    EXPECT_TRUE(image.bslPresent);
    EXPECT_EQ(log.lines[0], "> BSL Flash AccChkSum  = 0xfb13");
}

TEST(DisplayWords, ByRadioItem) {
    Checksums sums;
    sums.mainCrc32Ti = 0xAAAA1111;
    sums.mainAcc32 = 0xBBBB2222;
    ImageBuffers image;
    image.fileCrc32 = 0xCCCC3333;
    image.fileAcc32 = 0xDDDD4444;
    struct Case {
        int item;
        bool mspm0;
        DisplayWords words;
    };
    const Case cases[] = {
        {0, true, {false, 0x1111, 0x4444}}, {0, false, {false, 0x2222, 0x4444}},
        {1, false, {true, 0x1111, 0xAAAA}}, {2, true, {true, 0x2222, 0xBBBB}},
        {3, false, {true, 0x3333, 0xCCCC}}, {4, false, {true, 0x4444, 0xDDDD}},
    };
    for (const Case& c : cases) {
        const DisplayWords w = displayWords(c.item, c.mspm0, sums, image);
        EXPECT_EQ(w.flag, c.words.flag) << c.item;
        EXPECT_EQ(w.first, c.words.first) << c.item;
        EXPECT_EQ(w.second, c.words.second) << c.item;
    }
}

}  // namespace

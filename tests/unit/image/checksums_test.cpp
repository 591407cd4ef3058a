/*
 * Tests for image-buffer addressing and the checksum passes over a loaded image. locate maps an
 * address or a run of addresses to an index in the main or NONMAIN buffer, and areaPlace and
 * areaRange describe where each chip area sits. mainCheck, nonmainCheck, infoCheck and bslCheck
 * write sums into a Checksums record and lines into a LogSink. For NONMAIN they may also rewrite a
 * wrong CRC and tell an Operator. Lines and Boxes are recording fakes, so every logged line and
 * shown message can be compared, and maps no catalogue entry has are built by moving one range of
 * an applied chip.
 */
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

using Map = chip::ChipDescriptor;

// A chip with one of its ranges moved, for maps no catalogue entry has.
template <typename T>
Map moved(Map d, T Map::*start, T Map::*end, std::uint32_t first, std::uint32_t last) {
    d.*start = static_cast<T>(first);
    d.*end = static_cast<T>(last);
    return d;
}

// NONMAIN of 200 blocks: longer than the NONMAIN buffer.
Map withLongNonmain(Map d) {
    d.infoSegments = 200;
    // 200 blocks of 128 bytes is 25600 bytes, while the cases below show the NONMAIN buffer holds
    // only 0x4000 = 16384 of them.
    return moved(d, &Map::infoStart, &Map::infoEnd, d.infoStart, d.infoStart + 200 * 128 - 1);
}

// Collects lines from all three sink calls into one list and ignores the channel number.
struct Lines : LogSink {
    void line(std::string_view t) override { lines.emplace_back(t); }
    void channelLine(int, std::string_view t) override { lines.emplace_back(t); }
    void plain(std::string_view t) override { lines.emplace_back(t); }
    std::vector<std::string> lines;
};

struct Boxes : Operator {
    void information(std::string_view t) override { shown.emplace_back(t); }
    // confirm always agrees, and both information and warning messages land in shown so their
    // count can be checked.
    bool confirm(std::string_view) override { return true; }
    void warning(std::string_view t) override { shown.emplace_back(t); }
    void beep() override {}
    std::vector<std::string> shown;
};

// The default bytes overwrite the start of the NONMAIN buffer, which gives the CRC tests a valid
// image to damage.
void loadDefaultNonmain(ImageBuffers& image, const chip::ChipDescriptor& d) {
    const auto bytes = chip::defaultNonmain(d);
    std::copy(bytes.begin(), bytes.end(), image.nonmain().begin());
}

TEST(Locate, AddressesMapByFamily) {
    const auto f149 = applied("MSP430F149x");
    const auto m0 = applied("MSPM0G3507xx");
    const auto m0big = withLongNonmain(m0);
    struct Case {
        const chip::ChipDescriptor* chip;
        std::uint32_t address;
        std::optional<Location> where;
    };
    // For MSP430 chips any address below 0x200000 maps to the main buffer at the same index, even
    // beyond the chip's flash end. For MSPM0, main stops at the chip's flash end, and NONMAIN is
    // indexed from infoStart and bounded by its range.
    const Case cases[] = {
        {&f149, 0xFFFE, Location{Region::Main, 0xFFFE}},
        {&f149, 0x1FFFFF, Location{Region::Main, 0x1FFFFF}},
        {&f149, 0x200000, std::nullopt},
        {&m0, 0x41C00010, Location{Region::Nonmain, 0x10}},
        {&m0, 0x41C00200, std::nullopt},
        {&m0, 0x1FFFF, Location{Region::Main, 0x1FFFF}},
        {&m0, 0x20000, std::nullopt},
        // A NONMAIN range longer than its buffer maps only what the buffer holds.
        {&m0big, 0x41C03FFF, Location{Region::Nonmain, 0x3FFF}},
        {&m0big, 0x41C04000, std::nullopt},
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

// A run must lie wholly inside one buffer or mapped range. One that crosses an end gives no
// location, even though its first address alone would map.
TEST(Locate, ARunLivesInOneBufferOrHasNoPlace) {
    const auto f149 = applied("MSP430F149x");
    const auto m0 = applied("MSPM0G3507xx");  // main 0..0x1FFFF, NONMAIN 0x41C00000..0x41C001FF
    struct Case {
        const chip::ChipDescriptor* chip;
        AddressRange run;
        std::optional<Location> where;
    };
    const Case cases[] = {
        {&f149, {0x1FFFFC, 0x1FFFFF}, Location{Region::Main, 0x1FFFFC}},
        {&f149, {0x1FFFFE, 0x200001}, std::nullopt},
        {&m0, {0x41C001FC, 0x41C001FF}, Location{Region::Nonmain, 0x1FC}},
        {&m0, {0x41C001FE, 0x41C00201}, std::nullopt},
        {&m0, {0x1FFFE, 0x20001}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ImageBuffers::locate(c.run, *c.chip);
        ASSERT_EQ(got.has_value(), c.where.has_value()) << std::hex << c.run.first;
        if (got) {
            EXPECT_EQ(got->region, c.where->region);
            EXPECT_EQ(got->index, c.where->index);
        }
    }
}

// Each area's buffer, index, first address and held length, and the 16-byte line the views
// and writers start from; areaRange is the same place seen as addresses, for areas the chip
// has.
TEST(AreaPlace, EachAreaNamesItsBufferAndWhatTheBufferHolds) {
    const auto f149 = applied("MSP430F149x");     // main 0x1100..0xFFFF, BSL 0x0C00..0x0FFF
    const auto m0 = applied("MSPM0G3507xx");      // NONMAIN: 4 blocks
    const auto fr6047 = applied("MSP430FR6047");  // information 0x1800..0x19FF, no segments
    const auto infoOdd = moved(f149, &Map::infoStart, &Map::infoEnd, 0x1008, 0x1107);
    const auto infoPast = moved(f149, &Map::infoStart, &Map::infoEnd, 0x1FFF80, 0x20007F);
    const auto mainBeyond = moved(f149, &Map::mainStart, &Map::mainEnd, 0x210000, 0x21FFFF);
    const auto bslBackwards = moved(f149, &Map::bslStart, &Map::bslEnd, 0x0C08, 0x0C00);
    const auto m0big = withLongNonmain(m0);
    const auto m0odd = moved(m0, &Map::infoStart, &Map::infoEnd, 0x41C00008, 0x41C00207);
    struct Case {
        const char* what;
        const chip::ChipDescriptor* chip;
        Area area;
        Region region;
        std::size_t index;
        std::size_t length;
        bool present;
        std::size_t lineIndex;
        std::uint32_t lineAddress;
    };
    // Example: MSP430F149x main 0x1100..0xFFFF holds 0xEF00 bytes. The unaligned information area
    // 0x1008..0x1107 keeps 0x100 bytes, but its line starts at 0x1000, the 16-byte boundary below.
    // Lengths are clipped to the buffer, so information at 0x1FFF80 holds 0x80, main at 0x210000
    // holds 0, and a reversed BSL holds 0.
    const Case cases[] = {
        {"MSP430 main", &f149, Area::Main, Region::Main, 0x1100, 0xEF00, true, 0x1100, 0x1100},
        {"MSP430 BSL", &f149, Area::Bsl, Region::Main, 0x0C00, 0x400, true, 0x0C00, 0x0C00},
        {"MSPM0 main", &m0, Area::Main, Region::Main, 0, 0x20000, true, 0, 0},
        {"MSPM0 NONMAIN", &m0, Area::Info, Region::Nonmain, 0, 0x200, true, 0, 0x41C00000},
        {"MSPM0 BSL", &m0, Area::Bsl, Region::Main, 0x0C00, 0x400, false, 0x0C00, 0x0C00},
        {"no information segments", &fr6047, Area::Info, Region::Main, 0x1800, 0x200, false, 0x1800,
         0x1800},
        {"unaligned information", &infoOdd, Area::Info, Region::Main, 0x1008, 0x100, true, 0x1000,
         0x1000},
        {"information past the buffer", &infoPast, Area::Info, Region::Main, 0x1FFF80, 0x80, true,
         0x1FFF80, 0x1FFF80},
        {"main beyond the buffer", &mainBeyond, Area::Main, Region::Main, 0x210000, 0, true,
         0x210000, 0x210000},
        {"BSL ending before its start", &bslBackwards, Area::Bsl, Region::Main, 0x0C08, 0, true,
         0x0C00, 0x0C00},
        {"NONMAIN over 16 KiB", &m0big, Area::Info, Region::Nonmain, 0, 0x4000, true, 0,
         0x41C00000},
        // NONMAIN lines are counted in its buffer, so line 0 starts at the NONMAIN start.
        {"unaligned NONMAIN", &m0odd, Area::Info, Region::Nonmain, 0, 0x200, true, 0, 0x41C00008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AreaPlace place = areaPlace(c.area, *c.chip);
        EXPECT_EQ(place.region, c.region);
        EXPECT_EQ(place.index, c.index);
        EXPECT_EQ(place.length, c.length);
        EXPECT_EQ(place.present, c.present);
        EXPECT_EQ(place.lineIndex(), c.lineIndex);
        EXPECT_EQ(place.lineAddress(), c.lineAddress);
        const auto range = areaRange(c.area, *c.chip);
        // A range exists only for an area that is present and holds at least one byte.
        ASSERT_EQ(range.has_value(), c.present && c.length > 0);
        if (range) {
            EXPECT_EQ(range->first, place.first);
            EXPECT_EQ(range->size(), c.length);
        }
    }
}

TEST(MainCheck, SumsLinesAndPanels) {
    ImageBuffers image;
    // 0xFC00..0xFFFF is 1024 bytes. Blank bytes read 0xFF, so with one byte set to 1 the sum is
    // 1023 * 0xFF + 1 = 260866 = 0x3FB02.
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
    // The file panel shows the file's own ACC32 as stored, and the chip panel shows the computed
    // sum without padding.
    EXPECT_EQ(panels.file, "文件校验和：0x1234");
    EXPECT_EQ(panels.chip, "芯片校验和：0x3fb02");

    // For an MSPM0 chip the check reports a CRC instead. Index 0xFC00 lies beyond this chip's 16
    // KiB main flash, so the buffer still reads as erased and the CRC equals the blank value.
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
    // Changing byte 0x10 invalidates the BCR CRC stored at 0x5C. The first check must rewrite it
    // and show one message, and the second must find nothing to repair and show nothing more.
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
    // nonmainAcc16 is the byte sum over 0..0x1FF, cut to 16 bits.
    EXPECT_EQ(sums.nonmainAcc16,
              static_cast<std::uint16_t>(checks::byteSum(image.nonmain(), 0, 0x1FF)));
    EXPECT_EQ(log.lines.back(), "");
}

TEST(NonmainCheck, DefaultsAreCleanAndC11SkipsTheBslConfiguration) {
    // Default NONMAIN bytes must raise no message. The BSL configuration CRC line is expected for
    // every chip here except MSPM0C1104xx.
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
    // Byte 0x120 lies inside the BSL configuration block 0x100..0x153, so that block's CRC at
    // 0x154 becomes wrong. Passing true as the last argument repairs it without showing anything.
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
    // Only these two byte patterns are pinned here: BB AA reads as unprotected, and BB AB reads as
    // protected.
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
    // Blank 0x1800..0x19FF sums to 512 * 0xFF = 0x1FE00, which is logged as its low 16 bits,
    // 0xfe00.
    EXPECT_EQ(log.lines[0], "> Info Flash ACC/CRC CheckSum  = 0xfe00");
    image.main()[0x1800] = 0;
    auto r = infoCheck(image, d, sums, log);
    EXPECT_TRUE(r.anyProgrammed);
    EXPECT_FALSE(r.protectedSegmentUsed);
    // 0x19C0 lies in the fourth 128-byte segment, 0x1980..0x19FF. Programming it sets
    // protectedSegmentUsed, while programming 0x1800 does not.
    image.main()[0x19C0] = 0;
    EXPECT_TRUE(infoCheck(image, d, sums, log).protectedSegmentUsed);
}

TEST(BslCheck, BlankBslIsNotPresent) {
    // A blank BSL is not present and logs nothing. With one byte set to 0x12, the sum is 1023 *
    // 0xFF + 0x12 = 0x3FB13, logged as 0xfb13. The 1024 bytes give 64 rows of 16.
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
    // Item 0 gives flag false, with the low half of the main CRC (MSPM0) or of the main ACC32
    // (otherwise) and the low half of the file ACC32. Items 1 to 4 give flag true, with the low
    // then high half of the main CRC, main ACC32, file CRC and file ACC32 in turn.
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

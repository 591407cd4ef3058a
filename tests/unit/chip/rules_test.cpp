/*
 * Unit tests for the chip catalogue and for the rules that turn a chosen chip into a memory map,
 * BSL range, flags, MSPM0 subfamily, blank CRC, default NONMAIN bytes and a printed map report.
 * Every test selects chips through pick, which looks the name up, calls chooseChip on a descriptor
 * and then calls applyRanges unless chooseChip switched the descriptor into MSPM0 mode. Expected
 * values sit in tables that are checked row by row, with SCOPED_TRACE or a streamed name
 * identifying a failing row. Some tests pass an earlier chip's descriptor into pick to show that
 * nothing from it carries over.
 */
#include "chip/rules.h"

#include <gtest/gtest.h>

#include <set>

#include "base/bytes.h"
#include "base/checks.h"
#include "chip/catalogue.h"
#include "chip/siliconmaps.h"

namespace {

using namespace gf::chip;

// Choose and apply a catalogue chip, starting from `d` (the start-up descriptor by default).
ChipDescriptor pick(std::string_view name, ChipDescriptor d = {}) {
    // The entry supplies both the position and the series family, which chooseChip needs along
    // with the name.
    const auto entry = findChip(name);
    EXPECT_TRUE(entry.has_value()) << name;
    chooseChip(d, name, entry->position, entry->series->family);
    // MSPM0 descriptors are returned exactly as chooseChip left them; only the other families go
    // through applyRanges.
    if (!d.mspm0Mode) {
        applyRanges(d);
    }
    return d;
}

// Pins the catalogue's shape: 28 series holding 389 names in all, plus sample captions and names
// by index. Any insertion or reordering therefore fails here before it can shift positions used
// elsewhere.
TEST(Catalogue, SeriesCountsAndOrder) {
    const auto series = catalogue();
    ASSERT_EQ(series.size(), 28U);
    std::size_t names = 0;
    for (const Series& s : series) {
        names += s.names.size();
    }
    EXPECT_EQ(names, 389U);
    EXPECT_EQ(series[0].caption, "DRV91xxxxx");
    EXPECT_EQ(series[10].caption, "MSP430FE4xxx ");
    EXPECT_EQ(series[27].caption, "CC430Fxxxx");
    EXPECT_EQ(series[1].names[4], "MSPM0G3107xx");
    EXPECT_EQ(series[1].names[11], "MSPM0G3107xx");
    EXPECT_EQ(series[23].names[20], "MSP430FR5739-EP");
    EXPECT_EQ(series[26].names.back(), "MSP430FR605");
    EXPECT_EQ(findChip("MSP430F2619")->position, 23);
}

// Each row lists what pick must produce for one chip: the size in KiB, the main flash bounds, the
// information segment count and bounds, and the variant.
TEST(Rules, MemoryMaps) {
    struct Case {
        const char* name;
        int kib;
        std::uint32_t mainStart, mainEnd;
        int segments;
        std::uint32_t infoStart, infoEnd;
        int variant;
    };
    // Example: MSP430F149x main 0x1100..0xFFFF holds 0xEF00 = 61184 bytes, 256 short of 60 KiB
    // because the flash starts above RAM. Rows with 0 segments have no information segments.
    const Case cases[] = {
        {"MSP430F1101x", 1, 0xFC00, 0xFFFF, 1, 0x1080, 0x10FF, 0},
        {"MSP430F149x", 60, 0x1100, 0xFFFF, 2, 0x1000, 0x10FF, 10},
        {"MSP430F1612", 55, 0x2500, 0xFFFF, 2, 0x1000, 0x10FF, 19},
        {"MSP430F2410", 56, 0x2100, 0xFFFF, 2, 0x1000, 0x10FF, 15},
        {"MSP430F2616", 92, 0x2100, 0x18FFF, 2, 0x1000, 0x10FF, 20},
        {"MSP430F2619", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF, 23},
        {"MSP430F2419", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF, 19},
        {"MSP430G2955xx", 56, 0x2100, 0xFFFF, 2, 0x1000, 0x10FF, 0x94},
        {"MSP430G21x3xx", 1, 0xFC00, 0xFFFF, 2, 0x1000, 0x10FF, 0x80},
        {"MSP430AFE25x", 16, 0xC000, 0xFFFF, 2, 0x1000, 0x10FF, 66},
        {"MSP430I2021", 32, 0x8000, 0xFFFF, 1, 0x1000, 0x13FF, 1},
        {"MSP430F4132", 8, 0xE000, 0xFFFF, 2, 0x1000, 0x10FF, 0x80},
        {"MSP430FG4250", 16, 0xC000, 0xFFFF, 2, 0x1000, 0x10FF, 84},
        {"MSP430FW423", 8, 0xE000, 0xFFFF, 2, 0x1000, 0x10FF, 160},
        {"MSP430FG437", 32, 0x8000, 0xFFFF, 2, 0x1000, 0x10FF, 82},
        {"MSP430F4619x", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF, 3},
        {"MSP430F47197", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF, 13},
        {"MSP430F5418x", 128, 0x5C00, 0x25BFF, 4, 0x1800, 0x19FF, 0},
        {"MSP430F5359", 512, 0x8000, 0x87FFF, 4, 0x1800, 0x19FF, 18},
        {"MSP430F5131", 8, 0xE000, 0xFFFF, 4, 0x1800, 0x19FF, 0},
        {"MSP430F6723", 64, 0x4000, 0x13FFF, 4, 0x1800, 0x19FF, 2},
        {"MSP430F67x51A", 128, 0xC000, 0x2BFFF, 4, 0x1800, 0x19FF, 12},
        {"MSP430FR2033", 15, 0xC400, 0xFFFF, 4, 0x1800, 0x19FF, 1},
        {"MSP430FR2111", 4, 0xF100, 0xFFFF, 0, 0x1800, 0x17FF, 3},
        {"MSP430FR2512", 8, 0xE300, 0xFFFF, 2, 0x1800, 0x18FF, 0x12},
        {"MSP430FR2633", 15, 0xC400, 0xFFFF, 4, 0x1800, 0x19FF, 0x40},
        {"MSP430FR5739", 16, 0xC200, 0xFFFF, 2, 0x1800, 0x18FF, 19},
        {"MSP430FR5969", 63, 0x4400, 0x13FFF, 4, 0x1800, 0x19FF, 9},
        {"MSP430FR5948", 47, 0x4400, 0xFFFF, 4, 0x1800, 0x19FF, 2},
        {"MSP430FR6047", 256, 0x4000, 0x43FFF, 0, 0x1800, 0x19FF, 0x80},
        {"MSP430FR605", 256, 0x4000, 0x43FFF, 0, 0x1800, 0x19FF, 0x80},
        {"MSPM0G3507xx", 128, 0x0, 0x1FFFF, 4, 0x41C00000, 0x41C001FF, 14},
        {"MSPM0C1104xx", 16, 0x0, 0x3FFF, 2, 0x41C00000, 0x41C000FF, 1},
        {"DRV91670xx", 32, 0x8000, 0xFFFF, 0, 0x1000, 0x10FF, 0},
        // Maps from the datasheets for the chips the family rules leave open.
        {"CC430F6137", 32, 0x8000, 0xFFFF, 4, 0x1800, 0x19FF, 7},
        {"CC430F5133", 8, 0xE000, 0xFFFF, 4, 0x1800, 0x19FF, 0},
        {"MSP430BT5190", 256, 0x5C00, 0x45BFF, 4, 0x1800, 0x19FF, 6},
        {"MSP430FR2310", 2, 0xF800, 0xFFFF, 0, 0x1800, 0x17FF, 4},
        {"MSP430FR5721", 4, 0xF000, 0xFFFF, 2, 0x1800, 0x18FF, 1},
        {"MSP430FR5735", 8, 0xE000, 0xFFFF, 2, 0x1800, 0x18FF, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChipDescriptor d = pick(c.name);
        EXPECT_EQ(d.sizeKib, c.kib);
        EXPECT_EQ(d.mainStart, c.mainStart);
        EXPECT_EQ(d.mainEnd, c.mainEnd);
        EXPECT_EQ(d.infoSegments, c.segments);
        EXPECT_EQ(d.infoStart, c.infoStart);
        EXPECT_EQ(d.infoEnd, c.infoEnd);
        EXPECT_EQ(d.variant, c.variant);
    }
}

// Each kSiliconMaps row must name a catalogue chip, be internally consistent and be reproduced
// exactly by pick.
TEST(Rules, SiliconMapsNameCatalogueChipsAndHoldTogether) {
    // A misspelt row would silently leave the rules' map in place.
    for (const SiliconMap& m : kSiliconMaps) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(findChip(m.name).has_value());
        // Segments are 128 bytes each, so 4 segments from 0x1800 end at 0x1800 + 512 - 1 = 0x19FF.
        EXPECT_EQ(m.infoEnd, m.infoStart + m.infoSegments * 128U - 1);
        ASSERT_LT(m.mainStart, m.mainEnd);
        // Flash that starts above RAM at 0x1100/0x2100/0x3100 falls short of the nominal
        // size by less than 2 KiB; anything else is a wrong bound.
        const std::uint32_t bytes = m.mainEnd - m.mainStart + 1;
        EXPECT_LE(bytes, m.sizeKib * 1024U);
        // Example: a 60 KiB chip mapped 0x1100..0xFFFF has 61184 bytes, 256 under 61440, so it
        // passes; a gap of 2048 or more fails.
        EXPECT_LT(m.sizeKib * 1024U - bytes, 2048U);
        const ChipDescriptor d = pick(m.name);
        EXPECT_EQ(d.sizeKib, m.sizeKib);
        EXPECT_EQ(d.mainStart, m.mainStart);
        EXPECT_EQ(d.mainEnd, m.mainEnd);
        EXPECT_EQ(d.infoStart, m.infoStart);
        EXPECT_EQ(d.infoEnd, m.infoEnd);
        // infoSize counts bytes, not segments.
        EXPECT_EQ(d.infoSize, m.infoSegments * 128);
    }
}

TEST(Rules, BslRangesAndFlags) {
    const ChipDescriptor f149 = pick("MSP430F149x");
    EXPECT_EQ(f149.bslStart, 0x0C00);
    EXPECT_EQ(f149.bslEnd, 0x0FFF);
    EXPECT_EQ(f149.chipFlags & kFlagLargeMemory, 0);
    EXPECT_NE(pick("MSP430F2619").chipFlags & kFlagLargeMemory, 0);
    const ChipDescriptor f5 = pick("MSP430F5529");
    EXPECT_EQ(f5.bslStart, 0x1000);
    EXPECT_EQ(f5.bslEnd, 0x17FF);
    EXPECT_NE(f5.chipFlags & kFlagLargeMemory, 0);
    const ChipDescriptor drv = pick("DRV91670xx");
    EXPECT_EQ(drv.bslStart, 0x1800);
    EXPECT_EQ(drv.bslEnd, 0x1BFF);
    EXPECT_EQ(drv.chipFlags & kFlagLargeMemory, 0);
    // Choosing MSP430F149x on top of the F4618x descriptor must clear kOptionF461x, so the option
    // bit is not inherited from the previous chip.
    const ChipDescriptor f461 = pick("MSP430F4618x");
    EXPECT_NE(f461.optionWord & kOptionF461x, 0);
    EXPECT_EQ(pick("MSP430F149x", f461).optionWord & kOptionF461x, 0);
}

TEST(Rules, MapsNeverDependOnThePreviousChip) {
    // Every chip gives the same map whatever was chosen before it.
    std::set<std::string> seen;
    // The largest and the smallest maps in the table serve as the two starting points, so any
    // leftover field would show up as a mismatch.
    const ChipDescriptor big = pick("MSP430F5359");
    const ChipDescriptor small = pick("MSP430F1101x");
    for (const Series& s : catalogue()) {
        for (const std::string_view name : s.names) {
            // Every catalogue name is picked twice, from each start, and the two results are
            // compared field by field.
            const ChipDescriptor a = pick(name, big);
            const ChipDescriptor b = pick(name, small);
            EXPECT_EQ(a.sizeKib, b.sizeKib) << name;
            EXPECT_EQ(a.mainStart, b.mainStart) << name;
            EXPECT_EQ(a.mainEnd, b.mainEnd) << name;
            EXPECT_EQ(a.infoSegments, b.infoSegments) << name;
            EXPECT_EQ(a.infoStart, b.infoStart) << name;
            if (a.infoSegments > 0) {  // without segments the end is never used
                EXPECT_EQ(a.infoEnd, b.infoEnd) << name;
            }
            EXPECT_GT(a.sizeKib, 0) << name;
            EXPECT_LE(a.mainEnd, 0x1FFFFFU) << name;  // inside the image buffer
        }
    }
}

// Each MSPM0 chip must map to a subfamily number and a blank CRC. blankCrc is also called directly
// with two arguments to pin its values.
TEST(Rules, Mspm0SubfamiliesAndBlankCrcs) {
    struct Case {
        const char* name;
        int subfamily;
        std::uint32_t blankCrc;
    };
    const Case cases[] = {
        {"MSPM0G3507xx", 0, 0xEAB7FC33}, {"MSPM0C1104xx", 3, 0x96F4C82C},
        {"MSPM0C1103xx", 3, 0x4BD6CBCA}, {"MSPM0L1304xx", 2, 0x96F4C82C},
        {"MSPM0L1305xx", 1, 0xE4BC1542}, {"MSPM0L1106xx", 1, 0x215481B1},
    };
    for (const Case& c : cases) {
        const ChipDescriptor d = pick(c.name);
        EXPECT_EQ(d.subfamily, c.subfamily) << c.name;
        EXPECT_EQ(d.blankCrc, c.blankCrc) << c.name;
        // Every MSPM0 pick must set both mspm0Mode and driverLoadRequest.
        EXPECT_TRUE(d.mspm0Mode);
        EXPECT_TRUE(d.driverLoadRequest);
    }
    EXPECT_EQ(blankCrc(4), 0x0EAB98F5U);
    EXPECT_EQ(blankCrc(256), 0x48F6B687U);
}

// defaultNonmain must produce bytes whose stored CRCs match. The BCR CRC is at bcrCrcAt and covers
// bytes 0..bcrEnd. When bslConfig is set, a second CRC at 0x154 covers 0x100..0x153.
TEST(Rules, DefaultNonmainCarriesValidCrcs) {
    struct Case {
        const char* name;
        std::size_t bcrEnd;  // last byte of the BCR block
        std::size_t bcrCrcAt;
        bool bslConfig;
    };
    ChipDescriptor wide;
    // wide is built with chooseChip alone and no applyRanges. Its BCR covers 0..0xB3, which is 180
    // bytes with the CRC at 0xB4, against 0..0x5B (92 bytes) with the CRC at 0x5C for the other
    // chips.
    chooseChip(wide, "MSPM0L1228xx", 0, 0xE0);  // variant bit 7: 180-byte BCR block
    // MSPM0C1104xx carries no BSL configuration block to check.
    const Case cases[] = {{"MSPM0C1104xx", 0x5B, 0x5C, false},
                          {"MSPM0G3507xx", 0x5B, 0x5C, true},
                          {"MSPM0L1306xx", 0x5B, 0x5C, true}};
    auto check = [](const std::vector<std::uint8_t>& image, const Case& c) {
        // tiCrc32 takes inclusive first and last indices, and getLe32 reads the stored CRC
        // little-endian.
        EXPECT_EQ(gf::checks::tiCrc32(image, 0, static_cast<std::uint32_t>(c.bcrEnd)),
                  gf::getLe32(image, c.bcrCrcAt))
            << c.name;
        if (c.bslConfig) {
            EXPECT_EQ(gf::checks::tiCrc32(image, 0x100, 0x153), gf::getLe32(image, 0x154))
                << c.name;
        }
    };
    for (const Case& c : cases) {
        check(defaultNonmain(pick(c.name)), c);
    }
    EXPECT_NE(wide.variant & 0x80, 0);
    check(defaultNonmain(wide), {"MSPM0L1228xx", 0xB3, 0xB4, true});
}

TEST(Rules, MemoryMapReport) {
    const MapReport f149 = memoryMapReport(pick("MSP430F149x"));
    EXPECT_EQ(f149.selectedLine, "Chip \"MSP430F149x\" is Selected!");
    // The labels use five lower-case hex digits, while the report lines use six and pad with
    // leading zeros.
    EXPECT_EQ(f149.labelMF, "MainF:0x01100~0x0ffff");
    EXPECT_EQ(f149.flashLabel, "60K Bytes.");
    EXPECT_EQ(f149.labelIF, "Info Flash:0x1000~0x10ff");
    EXPECT_EQ(f149.lines,
              (std::vector<std::string>{"", "> MCU Flash大小(KB)   = 60 KBytes.",
                                        "> Main Flash地址空间  = 0x001100 - 0x00ffff.",
                                        "> 信息Flash地址空间 = 0x001000 - 0x0010ff.",
                                        "----------------------------------------------"}));
    // A chip with no information segments gets a fixed label instead of an address range.
    EXPECT_EQ(memoryMapReport(pick("MSP430FR6047")).labelIF, "Info Flash: No This Sement!");
    const MapReport m0 = memoryMapReport(pick("MSPM0G3507xx"));
    // MSPM0 chips report NONMAIN with eight hex digits in place of the information flash.
    EXPECT_EQ(m0.labelIF, "NONMAIN:0x41c00000~0x41c001ff");
    EXPECT_EQ(m0.lines[3], "> NONMAIN地址空间   = 0x41c00000 - 0x41c001ff.");
}

}  // namespace

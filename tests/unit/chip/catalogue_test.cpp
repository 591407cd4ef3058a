// The whole catalogue against its golden table, so that a rule change shows every chip it
// touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue_golden.h"
#include "descriptor_line.h"

namespace {

using namespace gf;

std::vector<std::string_view> goldenLines() {
    std::vector<std::string_view> lines;
    std::string_view rest = test::kCatalogueGolden;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty()) {
            lines.push_back(line);
        }
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return lines;
}

TEST(Catalogue, EveryChipGivesItsGoldenDescriptor) {
    const std::vector<std::string_view> golden = goldenLines();
    std::size_t row = 0;
    for (const chip::Series& s : chip::catalogue()) {
        for (std::size_t i = 0; i < s.names.size(); ++i, ++row) {
            const std::string actual = test::descriptorLine(s, static_cast<int>(i));
            ASSERT_LT(row, golden.size()) << "no golden row for " << actual;
            EXPECT_EQ(actual, golden[row]);
        }
    }
    EXPECT_EQ(row, golden.size()) << "golden rows without a catalogue chip";
}

}  // namespace

namespace {

// Names as people write them: any case, real part numbers for the catalogue's x-names, a
// package suffix; a start that several names share lists them; a typo gets its neighbours.
TEST(MatchChip, RealPartNumbersCandidatesAndSuggestions) {
    using gf::chip::matchChip;
    const struct {
        const char* written;
        const char* chip;  // the one chip meant, or nullptr
        std::vector<std::string_view> candidates;
        const char* suggested;  // one of the nearest names, or nullptr
    } cases[] = {
        {"MSP430F5529", "MSP430F5529", {}, nullptr},
        {"msp430f5529", "MSP430F5529", {}, nullptr},
        {"MSP430F2001", "MSP430F200x", {}, nullptr},
        {"MSPM0G3507", "MSPM0G3507xx", {}, nullptr},
        {"MSPM0G3507SPMR", "MSPM0G3507xx", {}, nullptr},
        {"MSP430F5529IPN", "MSP430F5529", {}, nullptr},
        {"mspm0g35", nullptr, {"MSPM0G3505xx", "MSPM0G3506xx", "MSPM0G3507xx"}, nullptr},
        {"MSP430F55299", nullptr, {}, "MSP430F5529"},  // a digit is no package suffix
        {"MSP430F5592x", nullptr, {}, "MSP430F5521"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const auto m = matchChip(c.written);
        if (c.chip != nullptr) {
            ASSERT_TRUE(m.entry.has_value());
            EXPECT_EQ(m.entry->name(), c.chip);
            continue;
        }
        EXPECT_FALSE(m.entry.has_value());
        EXPECT_EQ(m.candidates, c.candidates);
        if (c.suggested != nullptr) {
            EXPECT_NE(std::find(m.nearest.begin(), m.nearest.end(), c.suggested), m.nearest.end());
        }
    }
}

}  // namespace

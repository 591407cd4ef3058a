// The whole catalogue against its golden table, so that a rule change shows every chip it
// touches.
#include <gtest/gtest.h>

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

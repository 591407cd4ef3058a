/*
 * Tests parseIntegerText, which returns either an int64 value or an error text. Leading spaces, a
 * sign, and hex written with 0x, 0X or $ are accepted. Values are held to 32 bits: hex up to
 * 0xFFFFFFFF reads as the signed value of those bits, and decimal text past 2147483647 is refused.
 */
#include "base/integertext.h"

#include <gtest/gtest.h>

namespace {

TEST(IntegerText, ReadsTheOperatorsNumbers) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {{"300", 300},
                 {"  12", 12},
                 {"0x5a", 0x5A},
                 {"0X5A", 0x5A},
                 {"$ff", 255},
                 {"-1", -1},
                 {"+7", 7},
                 {"2147483647", 2147483647},
                 {"-2147483648", -2147483648LL},
                 {"0xFFFFFFFF", -1},
                 {"$80000000", -2147483648LL}};
    for (const auto& c : cases) {
        const auto v = gf::parseIntegerText(c.text);
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(v)) << c.text;
        EXPECT_EQ(std::get<std::int64_t>(v), c.value) << c.text;
    }
}

TEST(IntegerText, RefusesWhatIsNoInteger) {
    for (const char* text :
         {"", " ", "0x", "$", "12k", "1 2", "2147483648", "0x100000000", "ab", "12 ", "--1"}) {
        const auto v = gf::parseIntegerText(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(v)) << text;
        EXPECT_EQ(std::get<std::string>(v),
                  std::string("'") + text + "' is not a valid integer value");
    }
}

}  // namespace

/*
 * Tests firmware upgrade files in a round trip through packUpgradeFile and parseUpgradeFile, the
 * reasons a file is refused, and the byte layout of the block and finish requests.
 */
#include "ops/fwupgrade.h"

#include <gtest/gtest.h>

#include "base/bytes.h"

namespace {

using namespace gf;
using namespace gf::ops;

// A shifting byte pattern, so misplaced or missing bytes change the image.
std::vector<std::uint8_t> image(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return v;
}

TEST(UpgradeFile, PackedFilesDecodeAndCountBlocks) {
    SeededRandom random(1);
    struct Case {
        std::uint16_t end;
        int blocks;
    };
    // The block count is (end − 0x1000) / 0x400 + 1: 0x13FF gives 1, 0x1400 gives 2, 0x8FFF gives
    // 0x7FFF / 0x400 + 1 = 32.
    for (const Case c : {Case{0x1000, 1}, Case{0x13FF, 1}, Case{0x1400, 2}, Case{0x8FFF, 32}}) {
        const auto img = image(5000);
        const UpgradeFile u = parseUpgradeFile(packUpgradeFile(img, c.end, random));
        ASSERT_TRUE(u.valid) << u.problem;
        EXPECT_EQ(u.blockCount(), c.blocks);
        EXPECT_EQ(u.length, 5000U);
        EXPECT_TRUE(std::equal(img.begin(), img.end(), u.image.begin()));
    }
}

TEST(UpgradeFile, RefusedFiles) {
    SeededRandom random(2);
    auto offByOne = packUpgradeFile(image(100), 0x1400, random);
    // Changing one byte four from the end makes the stored sum disagree with the contents.
    offByOne[offByOne.size() - 4] ^= 1;
    EXPECT_EQ(parseUpgradeFile(offByOne).problem, "the stored sum does not match");
    auto badSignature = packUpgradeFile(image(100), 0x1400, random);
    badSignature[0] = 0;
    EXPECT_EQ(parseUpgradeFile(badSignature).problem, "the signature is wrong");
    EXPECT_NE(
        parseUpgradeFile(packUpgradeFile(image(100), 0x0FFF, random)).problem.find("below 0x1000"),
        std::string::npos);
    // An end of 0x9000 would need 33 blocks, one more than the 32 accepted.
    EXPECT_NE(
        parseUpgradeFile(packUpgradeFile(image(100), 0x9000, random)).problem.find("33 blocks"),
        std::string::npos);
    auto cut = packUpgradeFile(image(4000), 0x1400, random);
    // Cutting 500 bytes off leaves the image length pointing past the end of the file.
    cut.resize(cut.size() - 500);
    EXPECT_NE(parseUpgradeFile(cut).problem.find("runs past the end"), std::string::npos);
}

TEST(UpgradeRequests, BlockAndFinishLayout) {
    SeededRandom random(3);
    std::vector<std::uint8_t> p(8192);
    // Block 3 of the image gives an 8-byte header and a 4128-byte body, whose length 0x1020 sits
    // at bytes 6–7.
    EXPECT_EQ(buildFwBlock(p, 3, image(16384), random), 8U + 4128);
    EXPECT_EQ(p[0], 0xB7);
    EXPECT_EQ(p[1], 12);
    EXPECT_EQ(getLe16(p, 6), 0x1020);
    // Every fourth byte from 11 to 2055 is 0.
    for (std::size_t i = 11; i < 2056; i += 4) {
        EXPECT_EQ(p[i], 0) << i;
    }
    EXPECT_LT(getLe16(p, 2), 65525);
    std::vector<std::uint8_t> f(16);
    EXPECT_EQ(buildFwFinish(f), 10U);
    EXPECT_EQ(
        std::vector<std::uint8_t>(f.begin(), f.begin() + 10),
        (std::vector<std::uint8_t>{0xBD, 0x00, 0x52, 0x53, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
}

}  // namespace

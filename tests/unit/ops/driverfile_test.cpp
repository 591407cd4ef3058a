#include "ops/driverfile.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "ops/operation.h"

namespace {

using namespace gf::ops;

const std::array<std::uint8_t, 16> kKey{9, 8, 7,    6,    5,    4,    3,    2,
                                        1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

std::vector<std::uint8_t> goodFile() {
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 3);
    }
    return makeDriverFile(data, {{{64, 8}, {72, 8}, {80, 8}, {88, 8}, {96, 16}}}, kKey);
}

TEST(DriverFile, GoodFileUnscramblesAndGivesRoutines) {
    DriverImage driver;
    EXPECT_TRUE(driver.take(goodFile()).empty());
    EXPECT_TRUE(driver.valid());
    EXPECT_EQ(driver.length(), 404U);
    const auto erase = driver.routine(OP_ERASE);
    ASSERT_EQ(erase.size(), 8U);
    EXPECT_EQ(erase[0], static_cast<std::uint8_t>(16 * 3));  // data byte 16 sits at file offset 80
    EXPECT_EQ(driver.routine(OP_WRITE_CONFIG).size(), 16U);
    EXPECT_EQ(driver.routine(OP_PROGRAM_INFO).size(), 8U);
    EXPECT_TRUE(driver.routine(OP_READ_MAIN).empty());
}

TEST(DriverFile, CorruptFilesAreReported) {
    const std::string corrupted = "Driver Data Check Error, File may be corrupted!";
    auto badMagic = goodFile();
    badMagic[0] = 'X';
    auto badCheck = goodFile();
    badCheck[200] ^= 0x01;
    auto badLength = goodFile();
    badLength.push_back(0);
    for (const auto* file : {&badMagic, &badCheck, &badLength}) {
        DriverImage driver;
        EXPECT_EQ(driver.take(*file), std::vector<std::string>{corrupted});
        EXPECT_FALSE(driver.valid());
    }
    DriverImage driver;
    EXPECT_FALSE(driver.take(std::vector<std::uint8_t>(20000, 0)).empty());
    EXPECT_EQ(driver.length(), 0U);
}

TEST(DriverFile, OnlyMspm0ChipsHaveADriver) {
    DriverImage driver;
    const auto messages = driver.load("/nonexistent-gangflash", "MSP430F149x");
    EXPECT_EQ(messages, (std::vector<std::string>{"Error Chip or Driver not exists!",
                                                  "为发现指定的驱动文件，请确认！"}));
    for (const char* chip : {"MSPM0C1104xx", "MSPM0G3507xx", "MSPM0L1306xx"}) {
        const auto missing = driver.load("/nonexistent-gangflash", chip);
        ASSERT_EQ(missing.size(), 1U);
        EXPECT_EQ(missing[0],
                  "File \"/nonexistent-gangflash/OrbelnDRVs/MSPM0LXFDRV.WDR\" is not exists, "
                  "please check it!");
    }
}

}  // namespace

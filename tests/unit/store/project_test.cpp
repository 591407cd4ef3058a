#include "store/project.h"

#include <gtest/gtest.h>

namespace {

using namespace gf;
using namespace gf::store;

ProjectData sample(std::size_t mainBytes, std::size_t info, std::size_t bsl) {
    ProjectData d;
    d.modelName = "Dravix200MSP";
    d.chipName = "MSP430F5529";
    d.fileName = "app-v1.2 (line 3).hex";
    d.imageAcc32 = 0x11223344;
    d.countLimit = -1;
    d.flags1 = 0x21;
    d.flags2 = 0x13;
    d.mainBytes = static_cast<std::uint32_t>(mainBytes);
    d.mainStart = 0x4400;
    d.checkWords = {1, 2, 3, 4, 5, 6, 7, 8};
    d.config.assign(kConfigPayloadSize, 0);
    for (std::size_t i = 0; i < d.config.size(); ++i) {
        d.config[i] = static_cast<std::uint8_t>(i * 13);
    }
    for (auto [vec, n] :
         {std::pair{&d.main, mainBytes}, std::pair{&d.info, info}, std::pair{&d.bsl, bsl}}) {
        vec->resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            (*vec)[i] = static_cast<std::uint8_t>(i * 7 + n);
        }
    }
    return d;
}

TEST(ProjectFile, RoundTripAndEverySaveDiffers) {
    SeededRandom random(5);
    const ProjectData d = sample(128 * 1024, 512, 2048);
    const auto a = writeProject(d, random);
    const auto b = writeProject(d, random);
    EXPECT_NE(a, b);
    for (const auto* file : {&a, &b}) {
        ProjectData back;
        std::string reason;
        ASSERT_EQ(readProject(*file, back, reason), PROJECT_OK) << reason;
        EXPECT_EQ(back.chipName, d.chipName);
        EXPECT_EQ(back.fileName, d.fileName);
        EXPECT_EQ(back.modelName, d.modelName);
        EXPECT_EQ(back.countLimit, -1);
        EXPECT_EQ(back.flags1, d.flags1);
        EXPECT_EQ(back.flags2, d.flags2);
        EXPECT_EQ(back.checkWords, d.checkWords);
        EXPECT_EQ(back.config, d.config);
        EXPECT_EQ(back.main, d.main);
        EXPECT_EQ(back.info, d.info);
        EXPECT_EQ(back.bsl, d.bsl);
    }
}

TEST(ProjectFile, SectionSizesOnDisk) {
    SeededRandom random(6);
    // 128 KiB of main: one key, 131072 bytes and a new key after every 1024 bytes.
    const auto withMain = writeProject(sample(128 * 1024, 0, 0), random);
    const auto without = writeProject(sample(0, 0, 0), random);
    EXPECT_EQ(withMain.size() - without.size(), 1U + 131072 + 128);
    // No information memory: L = 0 and no key byte; 512 bytes: one key, no re-keying.
    const auto info = writeProject(sample(0, 512, 0), random);
    EXPECT_EQ(info.size() - without.size(), 1U + 512);
}

TEST(ProjectFile, Corruption) {
    SeededRandom random(7);
    const auto good = writeProject(sample(8 * 1024, 256, 0), random);
    const std::size_t tail = good.size() - 256;
    struct Case {
        const char* what;
        std::size_t at;
        int result;
    };
    const std::size_t mfm = 4557;
    const Case cases[] = {
        {"magic", 0, PROJECT_BAD_MAGIC},
        {"CFG tag", 2504, PROJECT_BAD_CFG},
        {"MFM tag", mfm, PROJECT_BAD_MFM},
        {"EEP tag", mfm + 3 + 1 + 8192 + 8, PROJECT_BAD_AREA},
        {"a header byte", 130, PROJECT_BAD_SUM},
        {"a main byte", mfm + 100, PROJECT_BAD_SUM},
        {"the checksum", tail - 2, PROJECT_BAD_SUM},
        {"a trailing byte", tail + 10, PROJECT_OK},
    };
    for (const Case& c : cases) {
        auto file = good;
        file[c.at] ^= 0x01;
        ProjectData d;
        std::string reason;
        EXPECT_EQ(readProject(file, d, reason), c.result) << c.what;
    }
}

TEST(ProjectFile, TruncatedAndAbsurdFilesAreRefused) {
    SeededRandom random(8);
    const auto good = writeProject(sample(64 * 1024, 0, 0), random);
    ProjectData d;
    std::string reason;
    EXPECT_EQ(readProject(std::span(good).first(good.size() / 2), d, reason), PROJECT_BAD_SUM);
    EXPECT_EQ(reason, "the file ends early");
    EXPECT_EQ(readProject(std::span(good).first(300), d, reason), PROJECT_BAD_SUM);
    auto absurd = good;
    absurd[258 + 3] = 0x7F;  // main size around 2 GB
    reason.clear();
    EXPECT_EQ(readProject(absurd, d, reason), PROJECT_BAD_SUM);
    EXPECT_NE(reason.find("exceeds the image"), std::string::npos);
}

}  // namespace

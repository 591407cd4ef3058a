/*
 * Tests the project file: writeProject turns ProjectData into bytes using a SeededRandom, and
 * readProject parses them back, returning a PROJECT_ code and a reason. Sections are stored behind
 * random key bytes, so two saves of the same data differ yet read back equal. mapProblem compares
 * a ProjectData with a ProjectMap and returns the first inconsistency as text, or an empty string
 * when they agree.
 */
#include "store/project.h"

#include <gtest/gtest.h>

namespace {

using namespace gf;
using namespace gf::store;

// Every field is filled: config bytes are i*13, and section bytes are i*7 plus the section's
// length, so sections of different sizes hold different contents.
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
    // Each save draws fresh keys from the random source, so the files differ byte for byte.
    EXPECT_NE(a, b);
    for (const auto* file : {&a, &b}) {
        ProjectData back;
        std::string reason;
        ASSERT_EQ(readProject(*file, back, reason), PROJECT_OK) << reason;
        EXPECT_EQ(back.chipName, d.chipName);
        EXPECT_EQ(back.fileName, d.fileName);
        EXPECT_EQ(back.modelName, d.modelName);
        // A count limit of -1 survives the round trip.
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
    // Subtracting the size of a file with no main section cancels every other field, leaving the
    // main section's own bytes.
    const auto without = writeProject(sample(0, 0, 0), random);
    EXPECT_EQ(withMain.size() - without.size(), 1U + 131072 + 128);
    // No information memory: L = 0 and no key byte; 512 bytes: one key, no re-keying.
    const auto info = writeProject(sample(0, 512, 0), random);
    // 512 bytes is less than 1024, so there is one key and no re-keying: 1 + 512.
    EXPECT_EQ(info.size() - without.size(), 1U + 512);
}

TEST(ProjectFile, Corruption) {
    SeededRandom random(7);
    const auto good = writeProject(sample(8 * 1024, 256, 0), random);
    // Flipping a byte 10 into the last 256 bytes still reads OK while tail-2 fails the sum, so the
    // checksum ends before those final bytes.
    const std::size_t tail = good.size() - 256;
    struct Case {
        const char* what;
        std::size_t at;
        int result;
    };
    // The EEP tag comes after the MFM tag's 3 bytes, 1 key byte, 8192 main bytes and 8 re-key
    // bytes (8192 / 1024).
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
    // Each case flips the low bit of one byte in a fresh copy of the good file.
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
    // Half a file fails the sum, with the reason that the file ends early. 300 bytes fail the same
    // way.
    EXPECT_EQ(readProject(std::span(good).first(good.size() / 2), d, reason), PROJECT_BAD_SUM);
    EXPECT_EQ(reason, "the file ends early");
    EXPECT_EQ(readProject(std::span(good).first(300), d, reason), PROJECT_BAD_SUM);
    auto absurd = good;
    absurd[258 + 3] = 0x7F;  // main size around 2 GB
    // The reason is cleared first, so any "exceeds the image" text comes from this read.
    reason.clear();
    EXPECT_EQ(readProject(absurd, d, reason), PROJECT_BAD_SUM);
    EXPECT_NE(reason.find("exceeds the image"), std::string::npos);
}

// A named change made to a sound job and its map, with the reason mapProblem must give for it.
struct MapCase {
    const char* name;
    void (*change)(ProjectData&, ProjectMap&);
    const char* problem;  // the start of the reason, empty when the map is sound
};

TEST(ProjectMap, EachInconsistentFieldIsNamed) {
    // Worked cases: main start 0x24400 lies above end 0x243FF. A 65536-byte main differs from the
    // map's 128 KiB. BSL from 0xFC00 plus 2048 bytes reaches 0x10400. Information start 0xFFFFFF00
    // plus 512 wraps past 32 bits. An end of 0x0FFF below BSL start 0x1000 counts as an empty
    // range and is accepted.
    const MapCase cases[] = {
        {"sound", [](ProjectData&, ProjectMap&) {}, ""},
        {"empty BSL range", [](ProjectData&, ProjectMap& m) { m.bslEnd = 0x0FFF; }, ""},
        {"main start above end",
         [](ProjectData& d, ProjectMap& m) { d.mainStart = m.mainStart = 0x24400; },
         "its main start 0x024400 lies above its main end 0x0243ff"},
        {"main end past buffer", [](ProjectData&, ProjectMap& m) { m.mainEnd = 0x200000; },
         "its main end 0x200000 lies beyond the image"},
        {"main size past buffer",
         [](ProjectData& d, ProjectMap& m) {
             // mainBytes matches the 2047 KiB in the map, so only the image bound is left to
             // object.
             m.sizeKib = 2047;
             d.mainBytes = 2047 * 1024;
         },
         "its main flash of 2047 KiB from 0x004400 reaches beyond the image"},
        {"header size", [](ProjectData& d, ProjectMap&) { d.mainBytes = 64 * 1024; },
         "its main flash size of 65536 bytes differs from the 128 KiB of its setup"},
        {"header info start", [](ProjectData& d, ProjectMap&) { d.infoStart = 0x1000; },
         "its information start 0x1000 differs from the 0x1800 of its setup"},
        {"info data", [](ProjectData& d, ProjectMap&) { d.info.resize(100); },
         "its information section holds 100 bytes, not the 512 of its setup"},
        {"info without segments", [](ProjectData&, ProjectMap& m) { m.infoSegments = 0; },
         "its information section holds 512 bytes but its map has no information memory"},
        {"info end wraps",
         [](ProjectData& d, ProjectMap& m) { d.infoStart = m.infoStart = 0xFFFFFF00; },
         "its information end lies before its start 0xffffff00"},
        {"info past buffer",
         [](ProjectData& d, ProjectMap& m) { d.infoStart = m.infoStart = 0x1FFF00; },
         "its information memory from 0x1fff00 lies beyond the image"},
        {"BSL past 16 bits",
         [](ProjectData& d, ProjectMap& m) { d.bslStart = m.bslStart = 0xFC00; },
         "its BSL section of 2048 bytes from 0xfc00 runs past address 0xffff"},
        {"MSPM0 flag", [](ProjectData& d, ProjectMap&) { d.flags2 |= 0x20; },
         "its MSPM0 flag disagrees with its family code 0x90"},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An MSP430F5529 job as the station saves it: header and setup agree with the data.
        ProjectData d = sample(128 * 1024, 512, 2048);
        d.flags2 = 0x10;
        d.infoStart = 0x1800;
        d.infoSize = 512;
        d.bslStart = 0x1000;
        // The sound baseline: main 0x4400 to 0x243FF is 0x20000 bytes, or 128 KiB. Information is
        // 512 bytes at 0x1800. BSL 0x1000 to 0x17FF is 2048 bytes, matching the sample's BSL
        // section.
        ProjectMap m{.family = 0x90,
                     .sizeKib = 128,
                     .infoSegments = 4,
                     .infoSize = 512,
                     .mainStart = 0x4400,
                     .mainEnd = 0x243FF,
                     .infoStart = 0x1800,
                     .bslStart = 0x1000,
                     .bslEnd = 0x17FF};
        c.change(d, m);
        EXPECT_EQ(mapProblem(d, m), c.problem);
    }
}

TEST(ProjectMap, Mspm0NonmainAndDataFlash) {
    // An MSPM0 job: flag 0x20 with family 0xE0, main from 0, 0x400 bytes of data flash at
    // 0x41C00000, and no BSL section.
    ProjectData d = sample(128 * 1024, 0x400, 0);
    d.flags2 = 0x20;
    d.mainStart = 0;
    d.infoStart = 0x41C00000;
    d.infoSize = 0x400;
    d.bslStart = 0;
    ProjectMap m{.family = 0xE0,
                 .sizeKib = 128,
                 .infoSegments = 4,
                 .infoSize = 0x400,
                 .mainStart = 0,
                 .mainEnd = 0x1FFFF,
                 .infoStart = 0x41C00000,
                 .bslStart = 0,
                 .bslEnd = 0};
    EXPECT_EQ(mapProblem(d, m), "");
    // For this family the information segment count is taken as NONMAIN blocks, and 129 is more
    // than the buffer holds.
    m.infoSegments = 129;
    EXPECT_EQ(mapProblem(d, m), "its NONMAIN area of 129 blocks exceeds the NONMAIN buffer");
    m.infoSegments = 4;
    // 0x200 is 512 bytes, against the 0x400, or 1024, of the setup.
    d.info.resize(0x200);
    EXPECT_EQ(mapProblem(d, m),
              "its data-flash section holds 512 bytes, not the 1024 of its setup");
}

}  // namespace

/*
 * Tests the link request builders: the fixed reset packet, the record byte layout, the scrambled
 * setup block and its read-back, and the sizes and payload offsets of the load, exec, program,
 * read and DSSM requests. Each builder writes into a kPacketBufferSize buffer and returns the
 * packet length, an 8-byte header plus body. A SeededRandom with a fixed seed makes the random
 * bytes repeatable, so built packets can be compared. The setup block is checked after
 * scrambleSetupBlock is applied with the key read from packet bytes 1–2, which turns the sent
 * bytes back into the plain layout.
 */
#include "link/requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/bytes.h"
#include "base/checks.h"
#include "link/framing.h"

namespace {

using namespace gf;
using namespace gf::link;
using Bytes = std::vector<std::uint8_t>;

// Distinct values, so each one can be found at its own byte offset in the built record.
RecordValues sampleRecord() {
    RecordValues v;
    v.chipFlags = 0x41;
    v.infoSegments = 4;
    v.target = {0x89, 23};
    v.sizeKib = 128;
    v.infoSize = 512;
    v.mainStart = 0x4400;
    v.mainEnd = 0x243FF;
    v.infoStart = 0x1800;
    v.interfaceByte = 3;
    v.fuseCode = 15;
    v.infoEraseCode = 63;
    v.optionWord = 0xA506;
    v.bslStart = 0x1000;
    v.bslEnd = 0x17FF;
    v.powerUp = 10;
    v.mainLinkCheck = 0x1234;
    v.mainCrc32Ti = 0xDEADBEEF;
    v.tckSpeed = 128;
    v.sbwDelay = 1;
    v.blankError = true;
    v.displayFlag = true;
    return v;
}

TEST(Requests, ResetIsTheFixedPacket) {
    Bytes p(kPacketBufferSize);
    EXPECT_EQ(buildReset(p), 10U);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 10),
              (Bytes{0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0, 0, 0}));
}

TEST(Requests, RecordFields) {
    SeededRandom random(1);
    Bytes r(kRecordSize);
    buildRecord(r, sampleRecord(), random);
    struct Field {
        std::size_t offset;
        int width;
        std::uint32_t value;
    };
    // Each entry is offset, width in bytes and expected value, with 2- and 4-byte values read low
    // byte first. Values not set in sampleRecord, such as 13 at byte 3 or 1024 at byte 20, are
    // filled in by buildRecord itself.
    const Field fields[] = {
        {0, 1, 0},       {1, 1, 0x41},        {2, 1, 4},       {3, 1, 13},      {4, 1, 0x89},
        {5, 1, 23},      {8, 2, 0},           {14, 1, 0xA0},   {16, 2, 128},    {18, 2, 512},
        {20, 2, 1024},   {22, 2, 0},          {24, 4, 0x4400}, {28, 4, 0x1800}, {32, 1, 3},
        {33, 1, 15},     {34, 1, 63},         {35, 1, 0x40},   {36, 2, 0xA506}, {38, 2, 0x1000},
        {40, 2, 0x17FF}, {42, 4, 0x243FF},    {46, 1, 10},     {48, 2, 0x1234}, {60, 2, 128},
        {62, 2, 1},      {64, 4, 0xDEADBEEF},
    };
    for (const Field& f : fields) {
        const std::uint32_t got = f.width == 1   ? r[f.offset]
                                  : f.width == 2 ? getLe16(r, f.offset)
                                                 : getLe32(r, f.offset);
        EXPECT_EQ(got, f.value) << "record byte " << f.offset;
    }
    // Everything after byte 75 of the record stays zero.
    EXPECT_TRUE(std::all_of(r.begin() + 76, r.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Requests, SetupBlockLayoutAfterUnscrambling) {
    SeededRandom random(2);
    BlockValues b;
    b.serialFirst = 0x101;
    b.serialStep = 2;
    // 24 characters, of which only the first 16 are stored at block byte 240.
    b.chipName = "MSP430F5529_TWENTY_CHARS";
    b.fileName = "";
    const Bytes nonmain(1024, 0x5A);
    b.nonmain = nonmain;
    Bytes p(kPacketBufferSize);
    const std::size_t n = buildLoadSetup(p, sampleRecord(), b, random);
    // An 8-byte header followed by the 2048-byte scrambled block.
    EXPECT_EQ(n, 8U + 2048);
    EXPECT_EQ(p[0], CMD_LOAD_SETUP);
    Bytes block(p.begin() + 8, p.begin() + 8 + 2048);
    scrambleSetupBlock(block, getLe16(p, 1));
    // Four fixed leading bytes show that unscrambling with the header key gives back the plain
    // layout.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{0x5A, 0x57, 0x4C, 0x50}));
    EXPECT_EQ(block[4 + 4], 0x89);  // the record at 4
    EXPECT_EQ(getLe32(block, 108), 0x101U);
    EXPECT_EQ(getLe16(block, 102), 2);
    EXPECT_EQ(getLe32(block, 118), 0xFFFFFFFFU);  // no count limit
    EXPECT_EQ(block[116], 0);
    // Bytes 132 to 191 repeat the first 60 bytes bit-inverted.
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(block[132 + i], static_cast<std::uint8_t>(~block[i])) << i;
    }
    EXPECT_EQ(std::string(block.begin() + 240, block.begin() + 256), "MSP430F5529_TWEN");
    // With the file name empty, byte 256 holds '?' followed by a terminating 0.
    EXPECT_EQ(block[256], '?');
    EXPECT_EQ(block[257], 0);
    // Byte 508 holds the link check over bytes 0–507, and byte 510 the low 16 bits of the byte sum
    // over bytes 0–509.
    EXPECT_EQ(getLe16(block, 508), checks::linkCheck(std::span(block).first(508)));
    EXPECT_EQ(getLe16(block, 510),
              static_cast<std::uint16_t>(checks::byteSum(std::span(block).first(510))));
    // The second 512 bytes repeat the first 512, and the last 1024 carry the NONMAIN bytes.
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 512, block.begin() + 512));
    EXPECT_TRUE(
        std::all_of(block.begin() + 1024, block.end(), [](std::uint8_t x) { return x == 0x5A; }));
}

// What the station writes, a box (and a project's restore) reads back the same: every field
// of the record and the block survives the round trip, and a damaged block is told apart.
TEST(Requests, SetupBlockReadsBackWhatWasBuilt) {
    // Non-default values in many fields make a lost or misplaced field show up in the rebuilt
    // block.
    SeededRandom random(4);
    RecordValues r = sampleRecord();
    r.offsetFlag = true;
    r.projectA = 7;
    r.projectB = 2048;
    r.projectC = 0x1234;
    r.autoDetect = 2;
    r.chipIn = 30;
    r.chipOut = 40;
    r.subfamily = 5;
    r.powerDown = 20;
    r.blankCrc = 0xCAFEF00D;
    r.nonmainLinkCheck = 0x4321;
    r.nonmainAcc16 = 0x8765;
    BlockValues b;
    b.serialMode = 3;
    b.serialLength = 8;
    b.serialStep = 4;
    b.serialAddress = 0x1800;
    b.serialFirst = 0x10000;
    b.serialHigh = 0xAABBCCDD;
    b.countLimited = true;
    b.countLimit = 25;
    b.displayWord1 = 0x1111;
    b.displayWord2 = 0x2222;
    b.vectors.fill(0x3C);
    b.chipName = "MSP430F5529";
    b.fileName = "job.txt";
    const Bytes nonmain(1024, 0x77);
    b.nonmain = nonmain;
    Bytes block(kSetupBlockSize);
    buildSetupBlock(block, r, b, random);
    ASSERT_TRUE(setupBlockIntact(block));
    const SetupValues got = readSetupBlock(block);
    Bytes again(kSetupBlockSize);
    SeededRandom same(4);
    // The same seed regenerates the random bytes, so a byte-identical rebuild proves that every
    // field read back matches what was written.
    buildSetupBlock(again, got.record, got.block, same);
    EXPECT_EQ(again, block);
    EXPECT_EQ(got.block.chipName, "MSP430F5529");
    EXPECT_EQ(got.block.countLimit, 25U);
    EXPECT_TRUE(got.record.offsetFlag);
    EXPECT_EQ(got.record.blankCrc, 0xCAFEF00DU);
    // Flipping one bit of the serial start is enough for setupBlockIntact to reject the block.
    block[setup::kSerialFirst] ^= 1;
    EXPECT_FALSE(setupBlockIntact(block));
}

TEST(Requests, TwoSetupRequestsDifferAlmostEverywhere) {
    // One generator serves both requests, so each draws different random bytes and a different
    // key.
    SeededRandom random(3);
    BlockValues b;
    Bytes p1(kPacketBufferSize), p2(kPacketBufferSize);
    buildLoadSetup(p1, sampleRecord(), b, random);
    buildLoadSetup(p2, sampleRecord(), b, random);
    EXPECT_NE(getLe16(p1, 1), getLe16(p2, 1));
    int same = 0;
    for (std::size_t i = 8; i < 8 + 2048; ++i) {
        same += p1[i] == p2[i] ? 1 : 0;
    }
    // Under different keys, fewer than 100 of the 2048 scrambled bytes coincide.
    EXPECT_LT(same, 100);
    Bytes a(p1.begin() + 8, p1.begin() + 2056), c(p2.begin() + 8, p2.begin() + 2056);
    scrambleSetupBlock(a, getLe16(p1, 1));
    scrambleSetupBlock(c, getLe16(p2, 1));
    // Unscrambled, only the random bytes (and the checks over them) differ.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 10, c.begin()));
    EXPECT_TRUE(std::equal(a.begin() + 1024, a.end(), c.begin() + 1024));
}

TEST(Requests, LoadMainTakesTheBlockAtItsPosition) {
    // Each byte holds bits 8–15 of its own index, so a byte's value shows which address it came
    // from.
    Bytes image(0x200000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i >> 8);
    }
    Bytes p(kPacketBufferSize);
    // Block number 8 counts 0x400-byte units from 0x8000: 0x8000 + 8 × 0x400 = 0xA000, so the 4096
    // bytes run from 0xA000 to 0xAFFF, starting with 0xA0 and ending with 0xAF.
    EXPECT_EQ(buildLoadMain(p, {0x89, 1}, 8, image, 0x8000), 8U + 4096);
    EXPECT_EQ(getLe16(p, 1), 8);
    EXPECT_EQ(p[8], 0xA0);
    EXPECT_EQ(p[8 + 4095], 0xAF);
    // A block past the end of the image reads as erased, never outside the buffer.
    image[0x1FFFFF] = 0x12;
    // 0x7FE × 0x400 = 0x1FF800, so only 2048 bytes lie inside the 0x200000-byte image and the rest
    // read as 0xFF.
    buildLoadMain(p, {}, 0x7FE, image, 0);
    EXPECT_EQ(p[8 + 2047], 0x12);
    EXPECT_EQ(p[8 + 2048], 0xFF);
}

TEST(Requests, ExecFormsAndRoutines) {
    SeededRandom random(4);
    Bytes p(kPacketBufferSize);
    const Bytes vectors(32, 0xEE);
    const Bytes routine(40, 0x77);
    // An exec body is 128 bytes with the vectors at body offset 96; a routine is appended after
    // it, giving 168 with 40 routine bytes.
    EXPECT_EQ(buildExec(p, EXEC_ERASE, sampleRecord(), vectors, {}, random), 8U + 128);
    EXPECT_EQ(getLe16(p, 1), EXEC_ERASE);
    EXPECT_EQ(p[8 + 96], 0xEE);
    EXPECT_EQ(buildExec(p, EXEC_VERIFY_MAIN, sampleRecord(), vectors, routine, random), 8U + 168);
    EXPECT_EQ(p[8 + 128], 0x77);
    const Bytes image(0x200000, 0x11);
    EXPECT_EQ(buildProgramMain(p, 0, sampleRecord(), image, {}, random), 8U + 4192);
    // Without a routine the body is 4192 bytes; with one, 32 zero bytes pad it to 4224 before the
    // 40-byte routine.
    EXPECT_EQ(buildProgramMain(p, 0, sampleRecord(), image, routine, random), 8U + 4224 + 40);
    EXPECT_EQ(p[8 + 4192], 0);  // the gap is zero
    EXPECT_EQ(buildWriteNonmain(p, sampleRecord(), Bytes(1024, 0x22), routine, random),
              8U + 1152 + 40);
    // The address is stored low byte first at body offset 48 and the length at offset 52.
    EXPECT_EQ(buildReadAddress(p, sampleRecord(), 0xF000, 100, random), 8U + 96);
    EXPECT_EQ(getLe32(p, 8 + 48), 0xF000U);
    EXPECT_EQ(getLe16(p, 8 + 52), 100);
    // The DSSM body is 352 bytes, with a 192-byte area from offset 96 that starts with 0x80 and
    // ends with 0xFF.
    EXPECT_EQ(buildDssm(p, EXEC_FACTORY_RESET, sampleRecord(), random), 8U + 352);
    EXPECT_EQ(p[8 + 96], 0x80);
    EXPECT_EQ(p[8 + 96 + 191], 0xFF);
    EXPECT_EQ(p[8 + 300], 0);
}

}  // namespace

// The ELF reader against the GNU toolchain: tests/peer/mspm0/blink.c, linked for an MSPM0G
// part by tests/peer/mspm0/link.ld with arm-none-eabi-gcc at build time, loads to exactly the
// bytes that arm-none-eabi-objcopy -O ihex of the same file loads to. The program has
// initialised data run from SRAM (0x20200000) and stored in flash, zeroed data that takes no
// flash, and a NONMAIN word, so load addresses, the .bss tail and both regions are all seen.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "applied_chip.h"
#include "image/readers.h"

namespace {

using namespace gf;
using namespace gf::image;

std::vector<std::uint8_t> slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const chip::ChipDescriptor kG3507 = gf::test::appliedChip("MSPM0G3507xx");

TEST(ElfPeer, LoadsTheBytesObjcopysIntelHexLoads) {
    const auto elf = slurp(BLINK_ELF);
    const auto hex = slurp(BLINK_HEX);
    ASSERT_FALSE(elf.empty());
    ASSERT_FALSE(hex.empty());
    ImageBuffers fromElf;
    ImageBuffers fromHex;
    const ReadResult e = readElf(elf, fromElf, kG3507);
    const ReadResult h = readIntelHex(hex, fromHex, kG3507, {});
    ASSERT_EQ(e.error, "");
    ASSERT_TRUE(h.errors.empty());
    EXPECT_TRUE(std::equal(fromElf.main().begin(), fromElf.main().end(), fromHex.main().begin()));
    EXPECT_TRUE(
        std::equal(fromElf.nonmain().begin(), fromElf.nonmain().end(), fromHex.nonmain().begin()));
    EXPECT_EQ(e.acc32, h.acc32);
    EXPECT_EQ(e.low, h.low);
    EXPECT_EQ(e.high, h.high);
    EXPECT_EQ(e.dataBytes, h.dataBytes);
    EXPECT_EQ(e.droppedBytes, 0U) << "nothing of the program belongs in SRAM";
    EXPECT_TRUE(fromElf.nonmainFromFile);
    EXPECT_FALSE(e.noData());
}

// A loadable segment may cover the ELF headers; objcopy, working by sections, writes nothing
// for them, and neither does the reader.
TEST(ElfPeer, HeadersInsideALoadableSegmentAreNoFirmware) {
    const auto elf = slurp(BSSONLY_ELF);
    ASSERT_FALSE(elf.empty());
    ImageBuffers image;
    const ReadResult r = readElf(elf, image, kG3507);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.noData());
    EXPECT_TRUE(std::all_of(image.main().begin(), image.main().begin() + 0x100,
                            [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(ElfPeer, InitialisedDataLandsAtItsFlashCopyAndBssTakesNoFlash) {
    ImageBuffers image;
    const ReadResult r = readElf(slurp(BLINK_ELF), image, kG3507);
    ASSERT_EQ(r.error, "");
    const std::vector<std::uint8_t> pattern{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const auto at =
        std::search(image.main().begin(), image.main().end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, image.main().end());
    // 24 bytes of .data, then the first byte of flash nothing was written to.
    const auto end = static_cast<std::size_t>(at - image.main().begin()) + 24;
    EXPECT_EQ(image.main()[end - 1], 0x87);
    EXPECT_EQ(image.main()[end], 0xFF);
    EXPECT_EQ(r.high, 0x41C0000FU);
    EXPECT_EQ(image.nonmain()[0], 0xA5);
}

TEST(ElfPeer, WhatIsNoUsableElfIsRefusedWithItsReason) {
    const auto elf = slurp(BLINK_ELF);
    const auto self = slurp("/proc/self/exe");  // this test: a 64-bit ELF
    auto otherMachine = elf;
    otherMachine[18] = 62;  // e_machine x86-64 in a 32-bit file
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"empty", {}, "not an ELF file"},
        {"text", {':', '0', '0'}, "not an ELF file"},
        {"64-bit", self, "not a 32-bit little-endian ELF file"},
        {"machine", otherMachine, "neither MSP430 nor ARM"},
        // Cut inside the second segment's bytes.
        {"truncated", std::vector<std::uint8_t>(elf.begin(), elf.begin() + 0x2008),
         "beyond the end of the file"},
    };
    for (const Case& c : cases) {
        ImageBuffers image;
        const ReadResult r = readElf(c.bytes, image, kG3507);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
    }
}

}  // namespace

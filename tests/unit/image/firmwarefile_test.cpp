/*
 * Tests for firmware loading: choosing a reader by file extension, or by content when the
 * extension names none, and how loadFirmwareFile treats paths that are not regular files,
 * oversized files and content that does not fit its extension. Files are written into a
 * ScratchFolder and loaded against an applied MSP430F5359 descriptor. The returned FirmwareFile
 * carries an error string, the format used and read statistics, while the bytes land in
 * ImageBuffers.
 */
#include "image/firmwarefile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "applied_chip.h"
#include "scratch_folder.h"

namespace {

using namespace gf;
using namespace gf::image;

std::span<const std::uint8_t> bytes(std::string_view s) {
    // Views the string's bytes as unsigned without copying, so the span is valid only while the
    // string lives.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const chip::ChipDescriptor kF5359 = gf::test::appliedChip("MSP430F5359");
// An Intel HEX text with one 16-byte data record and an end record, shared by several tests.
const std::string kHex = ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";

TEST(FirmwareFormat, ExtensionsNameTheirReaderInAnyCase) {
    // Matching ignores case and looks only at the last extension, so "a.hex.bak" and a bare "hex"
    // are both Unknown.
    const std::vector<std::pair<const char*, FileFormat>> cases{
        {"a.bin", FileFormat::Binary},      {"a.hex", FileFormat::IntelHex},
        {"a.A43", FileFormat::IntelHex},    {"a.ihex", FileFormat::IntelHex},
        {"a.mot", FileFormat::Srecord},     {"a.s19", FileFormat::Srecord},
        {"a.S28", FileFormat::Srecord},     {"a.s37", FileFormat::Srecord},
        {"a.SREC", FileFormat::Srecord},    {"a.txt", FileFormat::TiTxt},
        {"a.out", FileFormat::Elf},         {"a.ELF", FileFormat::Elf},
        {"a.fw", FileFormat::Unknown},      {"hex", FileFormat::Unknown},
        {"a.hex.bak", FileFormat::Unknown},
    };
    for (const auto& [name, format] : cases) {
        EXPECT_EQ(formatByExtension(name), format) << name;
    }
}

TEST(FirmwareFormat, ContentNamesTheReaderWhenTheExtensionDoesNot) {
    // Leading blank lines and spaces before the colon still count as Intel HEX. A lone "SX", empty
    // input and raw bytes fall through to Unknown.
    const std::vector<std::pair<std::string, FileFormat>> cases{
        {"\x7f"
         "ELF\x01\x01",
         FileFormat::Elf},
        {kHex, FileFormat::IntelHex},
        {"\r\n  :00000001FF\r\n", FileFormat::IntelHex},
        {"S00600004844521B\n", FileFormat::Srecord},
        {"\n@F000\n31 40\nq\n", FileFormat::TiTxt},
        {"Some notes\n", FileFormat::Unknown},
        {"SX", FileFormat::Unknown},
        {"", FileFormat::Unknown},
        {std::string("\0\1\2", 3), FileFormat::Unknown},
    };
    for (const auto& [content, format] : cases) {
        EXPECT_EQ(formatByContent(bytes(content)), format) << content;
    }
}

TEST(FirmwareFile, AnUnknownExtensionIsReadByItsContent) {
    const gf::test::ScratchFolder folder;
    ImageBuffers image;
    // .fw names no reader, so the content picks Intel HEX, which puts byte 0x0F at index 0x0F.
    const FirmwareFile f = loadFirmwareFile(folder.write("app.fw", kHex), image, kF5359, {});
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.format, FileFormat::IntelHex);
    EXPECT_EQ(image.main()[0x0F], 0x0F);
    EXPECT_EQ(f.read.dataBytes, 16U);
}

// An MSP430 binary is the address space from 0: its range is where its bytes sit, not main
// flash onward, which would name addresses the file never touched.
TEST(FirmwareFile, BinaryRangeIsWhereItsBytesSit) {
    const gf::test::ScratchFolder folder;
    ImageBuffers image;
    // A three-byte binary fills addresses 0..2, so the reported range is low 0 and high 2.
    const FirmwareFile f =
        loadFirmwareFile(folder.write("app.bin", "\x01\x02\x03"), image, kF5359, {});
    EXPECT_EQ(f.read.low, 0U);
    EXPECT_EQ(f.read.high, 2U);
    EXPECT_EQ(image.main()[2], 0x03);
}

TEST(FirmwareFile, WhatIsNoRegularFileIsRefusedAtOnceByName) {
    const gf::test::ScratchFolder folder;
    const auto fifo = folder / "app.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "dir.txt");
    // Each refusal is the path followed by a reason. Fifos and devices get "not a regular file",
    // while a directory or a missing file gets the system's error text.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases{
        {fifo, ": not a regular file"},
        {folder / "dir.txt", ": Is a directory"},
        {"/dev/zero", ": not a regular file"},
        {"/dev/null", ": not a regular file"},
        {folder / "missing.hex", ": No such file or directory"},
    };
    for (const auto& [path, reason] : cases) {
        ImageBuffers image;
        const FirmwareFile f = loadFirmwareFile(path, image, kF5359, {});
        EXPECT_EQ(f.error, path.string() + reason);
    }
}

TEST(FirmwareFile, TextBeyondTheCapIsRefusedButBinaryTakesItsFirstMebibyte) {
    const gf::test::ScratchFolder folder;
    // Sparse files: the size is what counts, not the disk they take.
    for (const char* name : {"big.txt", "big.hex", "big.fw", "big.elf", "big.bin"}) {
        // Each file is kMaxFirmwareFile + 1 = 67108865 bytes.
        std::filesystem::resize_file(folder.write(name, ""), kMaxFirmwareFile + 1);
    }
    for (const char* name : {"big.txt", "big.hex", "big.fw", "big.elf"}) {
        ImageBuffers image;
        const FirmwareFile f = loadFirmwareFile(folder / name, image, kF5359, {});
        EXPECT_NE(f.error.find((folder / name).string() + ": 67108865 bytes is too large"),
                  std::string::npos)
            << f.error;
        // A refused file leaves the buffer untouched, still 0xFF.
        EXPECT_EQ(image.main()[0], 0xFF);
    }
    ImageBuffers image;
    const FirmwareFile bin = loadFirmwareFile(folder / "big.bin", image, kF5359, {});
    EXPECT_EQ(bin.error, "");
    // A binary over the cap is not refused; it is read up to kMaxRawFile bytes.
    EXPECT_EQ(bin.read.dataBytes, kMaxRawFile);
    // A file of exactly kMaxFirmwareFile bytes is accepted, so the cap itself is allowed.
    std::filesystem::resize_file(folder / "big.txt", kMaxFirmwareFile);
    EXPECT_EQ(loadFirmwareFile(folder / "big.txt", image, kF5359, {}).error, "");
}

TEST(FirmwareFile, AnElfThatIsNoElfNamesTheFile) {
    const gf::test::ScratchFolder folder;
    ImageBuffers image;
    const auto path = folder.write("app.out", kHex);
    // The .out extension selects the ELF reader even though the content is Intel HEX, and the ELF
    // reader's refusal names the path.
    const FirmwareFile f = loadFirmwareFile(path, image, kF5359, {});
    EXPECT_EQ(f.error, path.string() + ": not an ELF file");
}

}  // namespace

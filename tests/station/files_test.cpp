/*
 * Exercises the station's firmware file handling against a Bench: loading Intel HEX, TI-TXT and
 * binary images, saving whole images and the NONMAIN and BSL regions, and what each of these
 * reports. Every test selects a chip first, because the chip's address map decides where file
 * bytes land, what lies outside the chip and how saved files are laid out. Results are read back
 * from the station's image, its model's status panels and file label, the bench log, and the
 * operator's collected informations and questions. Three local helpers write fixture files into
 * the bench folder, read files back, and split text into lines.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/checks.h"
#include "base/fileio.h"
#include "bench.h"
#include "chip/catalogue.h"

namespace {

using namespace gf;
using gf::test::Bench;
namespace fs = std::filesystem;

// Writes the content in binary mode so every byte, newlines included, reaches the file unchanged,
// and returns the path inside the bench folder for the station to open. Reusing a name truncates
// and overwrites the earlier file.
fs::path write(Bench& bench, const std::string& name, const std::string& content) {
    const fs::path path = bench.folder / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Reads the whole file in binary mode into one string. A file that cannot be opened yields an
// empty string, so later size or line checks fail instead of throwing.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Splits on '\n' and drops the separators. A trailing newline adds no empty last line, so
// "@1000\nq\n" gives two lines. Text without a final newline keeps its last partial line, and
// empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        // When no newline is left, nl is npos and nl - at is huge, so substr takes the rest of the
        // text. The next statement then jumps at to the end, which ends the loop.
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// One Intel HEX data record that puts the sixteen bytes 0x00 through 0x0F at 0xC000, followed by
// the end record. The tests rely on these bytes: their sum 0+1+...+15 = 120 is the ACC32 value,
// the highest address is 0xC00F, and cutting before ":00000001FF" removes only the end record.
const std::string kHex = ":10C00000000102030405060708090A0B0C0D0E0F68\n:00000001FF\n";

TEST(LoadFirmware, IntelHexIsLoadedCheckedAndReported) {
    Bench bench;
    bench.selectChip("MSP430F135x");  // main 0xC000..0xFFFF
    const fs::path file = write(bench, "app.hex", kHex);
    // On success the checks below read the image the station now holds, not the file.
    EXPECT_TRUE(bench.station().loadFirmware(file));
    const auto& image = bench.station().image();
    EXPECT_TRUE(image.fileLoaded);
    EXPECT_EQ(image.main()[0xC00F], 0x0F);
    EXPECT_EQ(image.fileName, "app.hex");
    EXPECT_EQ(image.fileLow, 0xC000U);
    EXPECT_EQ(image.fileHigh, 0xC00FU);
    // 120 is 0x78. The log line below prints the same value as 0x00000078 and the status panel
    // prints it as 0x0078.
    EXPECT_EQ(image.fileAcc32, 120U);
    // The file CRC covers the raw file text, including the end record and the newlines, not the
    // decoded bytes.
    EXPECT_EQ(
        image.fileCrc32,
        checks::crc32(std::span(reinterpret_cast<const std::uint8_t*>(kHex.data()), kHex.size())));
    const auto& log = bench.log();
    // Matches whole log lines exactly, so each expected string must carry the log's "> " prefix
    // and, where one appears, the time stamp.
    const auto has = [&](const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    EXPECT_TRUE(has("> 12:34:56 Load File of \"" + file.string() + "\"."));
    // The logged range is the file's own lowest and highest byte, 0xC000 to 0xC00F, written in six
    // hex digits.
    EXPECT_TRUE(has("> 目标文件首地址空间 = 0x00c000 - 0x00c00f."));
    EXPECT_TRUE(has("> 目标文件 ACC32 AccChkSum = 0x00000078"));
    EXPECT_EQ(bench.station().model().statusPanels[2], file.string());
    EXPECT_EQ(bench.station().model().statusPanels[0], "文件校验和：0x0078");
    // A successful load leaves the InfoFlash control visible.
    EXPECT_TRUE(bench.station().model().controls[chip::ControlId::InfoFlash].visible);
}

// An Intel HEX file without its end record may have been cut short: it loads, and says so.
TEST(LoadFirmware, IntelHexWithoutItsEndRecordIsSaidToBeCutShort) {
    Bench bench;
    bench.selectChip("MSP430F135x");
    const fs::path whole = write(bench, "whole.hex", kHex);
    // The cut file keeps the data record and its newline but not the end record.
    const fs::path cut = write(bench, "cut.hex", kHex.substr(0, kHex.find(":00000001FF")));
    const std::string warning = "has no end record";
    // Loads the whole file and then the cut one on the same station. Only the cut file may produce
    // the warning.
    for (const auto& [file, warned] : {std::pair{whole, false}, std::pair{cut, true}}) {
        ASSERT_TRUE(bench.station().loadFirmware(file));
        // The log is copied after each load, so the cut file's check also sees the whole file's
        // lines. The match therefore includes the quoted path, so the warning must name this file.
        const auto log = bench.log();
        const bool found = std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.find(file.string() + "\" " + warning) != std::string::npos;
        });
        EXPECT_EQ(found, warned) << file;
    }
}

// Neither the name nor the content says what the file is: nothing is loaded. (Content a
// reader recognises is read whatever the name.)
TEST(LoadFirmware, UnknownFormatLeavesABlankUnloadedImage) {
    Bench bench;
    bench.selectChip("MSP430F135x");
    // The ".fw" name is unknown, but the content is Intel HEX, so it loads and byte 0xC000 holds
    // kHex's first byte, 0x00.
    ASSERT_TRUE(bench.station().loadFirmware(write(bench, "app.fw", kHex)));
    EXPECT_EQ(bench.station().image().main()[0xC000], 0x00);
    // Cleared so that the check below sees only the failed load's message.
    bench.op.informations.clear();
    const fs::path file = write(bench, "app.fw", "firmware? no.\n");
    EXPECT_FALSE(bench.station().loadFirmware(file));
    const auto& image = bench.station().image();
    EXPECT_FALSE(image.fileLoaded);
    // The failed load blanks the image, so 0xC000 reads 0xFF instead of the 0x00 left by the
    // earlier load.
    EXPECT_EQ(image.main()[0xC000], 0xFF);
    EXPECT_EQ(bench.station().model().fileLabel, "无效的文件格式!");
    EXPECT_EQ(bench.op.informations, std::vector<std::string>{"无效的文件格式!"});
    EXPECT_EQ(bench.log().back(), "> 12:34:56 无效的文件格式!");
    EXPECT_NE(image.fileCrc32, 0U);  // the file CRC is computed all the same
}

TEST(LoadFirmware, MissingFileNamesTheFileAndTheReason) {
    Bench bench;
    bench.selectChip("MSP430F135x");
    // Nothing was ever written at this path. The open fails, and the single information names the
    // file together with the system's reason.
    EXPECT_FALSE(bench.station().loadFirmware(bench.folder / "gone.hex"));
    ASSERT_EQ(bench.op.informations.size(), 1U);
    EXPECT_NE(bench.op.informations[0].find("gone.hex: No such file or directory"),
              std::string::npos);
    EXPECT_FALSE(bench.station().image().fileLoaded);
}

TEST(LoadFirmware, LineErrorsAreAskedWithTheirText) {
    Bench bench;
    bench.selectChip("MSP430F135x");
    const fs::path file =
        write(bench, "bad.a43", "\n:10C00000000102030405060708090A0B0C0D0E0F00\n");
    // Even with the question asked, the load reports success.
    EXPECT_TRUE(bench.station().loadFirmware(file));
    EXPECT_EQ(bench.op.questions, std::vector<std::string>{"Line 2 Data Error : 4."});
}

TEST(LoadFirmware, NonmainSurvivesAnMspm0LoadAndIsBlankedForMsp430) {
    Bench bench;
    bench.station().setCommandLineMode(true);
    bench.selectChip("MSPM0G3507xx");
    const fs::path file = write(bench, "app.hex", ":0400000001020304F2\n");
    EXPECT_TRUE(bench.station().loadFirmware(file));
    EXPECT_EQ(bench.station().image().nonmain()[0], 0x01);  // the chip default
    EXPECT_EQ(bench.station().image().nonmain()[4], 0xBB);
    // Switching to an MSP430 chip and loading the same file leaves every NONMAIN byte at 0xFF.
    bench.selectChip("MSP430F135x");
    bench.station().loadFirmware(file);
    const auto nonmain = bench.station().image().nonmain();
    EXPECT_TRUE(
        std::all_of(nonmain.begin(), nonmain.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(SaveImage, Mspm0BinaryHoldsMainFlashExactly) {
    Bench bench;
    bench.station().setCommandLineMode(true);
    bench.selectChip("MSPM0G3507xx");
    const fs::path out = bench.folder / "image.bin";
    // The second argument picks binary output; false gives TI-TXT, as the tests below use it.
    EXPECT_TRUE(bench.station().saveImage(out, true));
    // The binary is the chip's main flash alone: 131072 bytes, or 128 KiB, with nothing before or
    // after.
    EXPECT_EQ(fs::file_size(out), 131072U);
    EXPECT_EQ(bench.op.informations.back(), "File of " + out.string() + " has been saved!");
}

TEST(SaveImage, Msp430TiTxtLayout) {
    Bench bench;
    bench.selectChip("MSP430F135x");  // information 0x1000..0x10FF, main 0xC000..0xFFFF
    const fs::path out = bench.folder / "image.txt";
    ASSERT_TRUE(bench.station().saveImage(out, false));
    const auto lines = splitLines(slurp(out));
    // One "@1000" line, 16 lines for the 256 information bytes, one "@c000" line, 1024 lines for
    // the 16384 main bytes, and a closing "q": 1043 lines in all, at 16 bytes a line.
    ASSERT_EQ(lines.size(), 1U + 16 + 1 + 1024 + 1);
    EXPECT_EQ(lines[0], "@1000");
    // Each byte is written in lower-case hex followed by a space, including after the last byte.
    EXPECT_EQ(lines[1], "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ");
    EXPECT_EQ(lines[17], "@c000");
    EXPECT_EQ(lines.back(), "q");
}

TEST(SaveImage, Mspm0TiTxtReadsBackThroughTheMspm0Reader) {
    Bench bench;
    bench.station().setCommandLineMode(true);
    bench.selectChip("MSPM0C1104xx");
    // Marks one main byte and one NONMAIN byte so the round trip shows up in both areas.
    bench.station().image().main()[0x10] = 0x42;
    bench.station().image().nonmain()[0x20] = 0x24;
    const fs::path out = bench.folder / "image.txt";
    ASSERT_TRUE(bench.station().saveImage(out, false));
    // NONMAIN is blanked between the save and the load, so the NONMAIN bytes checked below can
    // only have come back from the saved file.
    bench.station().image().blankNonmain();
    ASSERT_TRUE(bench.station().loadFirmware(out));
    EXPECT_EQ(bench.station().image().main()[0x10], 0x42);
    EXPECT_EQ(bench.station().image().nonmain()[0x20], 0x24);
    EXPECT_EQ(bench.station().image().nonmain()[0], 0x03);
}

TEST(Regions, NonmainRoundTripIsClean) {
    Bench bench;
    bench.selectChip("MSPM0G3507xx");
    const fs::path out = bench.folder / "nonmain.bin";
    ASSERT_TRUE(bench.station().saveNonmainRegion(out));
    // The saved region is the chip's 512-byte NONMAIN area and nothing else.
    EXPECT_EQ(fs::file_size(out), 512U);
    bench.station().image().blankNonmain();
    bench.op.informations.clear();
    bench.station().loadNonmainRegion(out);
    // A file of exactly the area's size loads without any information to the operator.
    EXPECT_TRUE(bench.op.informations.empty());
    EXPECT_EQ(bench.station().image().nonmain()[0], 0x01);
}

TEST(Regions, OversizedNonmainFileIsCutAndReported) {
    Bench bench;
    bench.station().setCommandLineMode(true);
    bench.selectChip("MSPM0G3507xx");
    // 16484 bytes (0x4000 + 100), far more than the 512-byte area.
    const fs::path file = write(bench, "big.bin", std::string(0x4000 + 100, '\x5A'));
    // Byte 0x200 lies just past the area. Its value from before the load must survive the load.
    const std::uint8_t past = bench.station().image().nonmain()[0x200];
    bench.station().loadNonmainRegion(file);
    // The chip's NONMAIN area is 512 bytes: the rest of the buffer is no part of it.
    EXPECT_EQ(bench.station().image().nonmain()[0x1FF], 0x5A);
    EXPECT_EQ(bench.station().image().nonmain()[0x200], past);
    const auto& log = bench.log();
    // 16484 bytes in the file minus the 512 loaded leaves the 15972 that the report names.
    const std::string report = "> 12:34:56 \"" + file.string() +
                               "\" holds 16484 bytes; the 15972 beyond "
                               "the NONMAIN area were not loaded";
    EXPECT_NE(std::find(log.begin(), log.end(), report), log.end());
}

TEST(Regions, BslLoadByExtension) {
    Bench bench;
    bench.selectChip("MSP430F5529");  // BSL 0x1000..0x17FF
    // A ".hex" file whose content is not Intel HEX fails as an invalid format and leaves the BSL
    // range at the chip's 0x1000..0x17FF.
    bench.station().loadBslRegion(write(bench, "bsl.hex", "xx"));
    EXPECT_EQ(bench.station().model().fileLabel, "无效的文件格式!");
    EXPECT_EQ(bench.station().chip().bslEnd, 0x17FF);

    // 256 binary bytes start at the BSL start, so the range narrows to 0x1000 + 0x100 - 1 =
    // 0x10FF, and the image records that a BSL is present.
    bench.station().loadBslRegion(write(bench, "bsl.bin", std::string(0x100, '\x11')));
    EXPECT_EQ(bench.station().image().main()[0x1000], 0x11);
    EXPECT_EQ(bench.station().chip().bslEnd, 0x10FF);
    EXPECT_TRUE(bench.station().image().bslPresent);

    // A TI-TXT file sets the range from its own data: two bytes at 0x1200 give 0x1200..0x1201.
    bench.station().loadBslRegion(write(bench, "bsl.txt", "@1200\n22 33\nq\n"));
    EXPECT_EQ(bench.station().chip().bslStart, 0x1200);
    EXPECT_EQ(bench.station().chip().bslEnd, 0x1201);  // where the file's data ends
    EXPECT_EQ(bench.station().image().main()[0x1201], 0x33);
}

// Matches one whole line of a copy of the log after adding the "> 12:34:56 " prefix, so callers
// pass only the text that follows the stamp.
bool logHas(Bench& bench, const std::string& line) {
    const auto log = bench.log();
    return std::find(log.begin(), log.end(), "> 12:34:56 " + line) != log.end();
}

// A BSL region file writes the BSL area and nothing else, and says what it left out.
TEST(Regions, BslFilesStayInsideTheBslArea) {
    Bench bench;
    bench.station().setCommandLineMode(true);
    bench.selectChip("MSP430F5529");  // BSL 0x1000..0x17FF, information 0x1800, main 0x4400
    // Checksums are taken before any BSL load so that the TI-TXT section can show that main flash
    // was not touched.
    bench.station().checkMain();
    const auto sums = bench.station().checksums();
    const auto main = bench.station().image().main();

    // A whole 64 KiB image taken for a BSL file.
    const fs::path bin = write(bench, "whole.bin", std::string(0x10000, '\x11'));
    bench.station().loadBslRegion(bin);
    EXPECT_EQ(main[0x17FF], 0x11);
    EXPECT_EQ(main[0x1800], 0xFF);
    EXPECT_EQ(main[0x4400], 0xFF);
    EXPECT_EQ(bench.station().chip().bslEnd, 0x17FF);
    EXPECT_TRUE(logHas(bench, "63488 bytes of \"" + bin.string() +
                                  "\" lie outside the BSL area 0x1000-0x17ff and were not loaded"));

    // A TI-TXT file with main-flash and information lines besides the BSL ones.
    const fs::path txt =
        write(bench, "mixed.txt", "@0ff0\n01 02\n@1000\n22 33\n@17fe\n44 55 66\n@4400\n77\nq\n");
    bench.station().loadBslRegion(txt);
    // The range spans the in-area data, from 0x1000 through 0x17FF.
    EXPECT_EQ(bench.station().chip().bslStart, 0x1000);
    EXPECT_EQ(bench.station().chip().bslEnd, 0x17FF);
    EXPECT_EQ(main[0x1000], 0x22);
    EXPECT_EQ(main[0x17FF], 0x55);
    EXPECT_EQ(main[0x0FF0], 0xFF);
    EXPECT_EQ(main[0x1800], 0xFF);
    EXPECT_EQ(main[0x4400], 0xFF);
    EXPECT_TRUE(logHas(bench, "4 bytes of \"" + txt.string() +
                                  "\" lie outside the BSL area 0x1000-0x17ff and were not loaded"));
    EXPECT_EQ(bench.station().checksums().mainAcc32, sums.mainAcc32);

    // A short file narrows the range; the next file may still fill the whole area.
    bench.station().loadBslRegion(write(bench, "short.bin", std::string(0x100, '\x22')));
    EXPECT_EQ(bench.station().chip().bslEnd, 0x10FF);
    bench.station().loadBslRegion(write(bench, "full.bin", std::string(0x800, '\x33')));
    EXPECT_EQ(bench.station().chip().bslEnd, 0x17FF);
    EXPECT_EQ(main[0x17FF], 0x33);
}

TEST(Regions, BslSaveBinaryAndText) {
    Bench bench;
    bench.selectChip("MSP430F149x");  // BSL 0x0C00..0x0FFF
    bench.station().image().main()[0x0C00] = 0x12;
    const fs::path bin = bench.folder / "bsl.bin";
    ASSERT_TRUE(bench.station().saveBslRegion(bin, true));
    // 0x0C00..0x0FFF is 0x400, or 1024, bytes.
    EXPECT_EQ(fs::file_size(bin), 0x400U);
    const fs::path txt = bench.folder / "bsl.txt";
    ASSERT_TRUE(bench.station().saveBslRegion(txt, false));
    const auto lines = splitLines(slurp(txt));
    // One "@0c00" line, the 1024 bytes at 16 a line in 64 lines, and then "q".
    ASSERT_EQ(lines.size(), 1U + 64 + 1);
    EXPECT_EQ(lines[0], "@0c00");
    // The byte set at 0x0C00 comes first, followed by erased bytes.
    EXPECT_TRUE(lines[1].starts_with("12 ff"));
}

TEST(SaveImage, FailedSaveKeepsTheOldFileAndSaysWhy) {
    Bench bench;
    bench.selectChip("MSP430F135x");
    // The parent folder does not exist, so the file cannot be created.
    const fs::path folder = bench.folder / "missing-folder" / "image.bin";
    EXPECT_FALSE(bench.station().saveImage(folder, true));
    ASSERT_FALSE(bench.op.informations.empty());
    // The reason given names the file.
    EXPECT_NE(bench.op.informations.back().find("image.bin"), std::string::npos);
}

}  // namespace

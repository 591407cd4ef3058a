/*
 * Exercises the image readers for Intel HEX, S-record, TI-TXT and raw binary input, each of which
 * fills an ImageBuffers and returns a ReadResult with the lowest and highest address seen, a
 * 32-bit byte sum, data and dropped byte counts, and the failing lines. Bad lines are kept as line
 * and status pairs and, when a LineQuestion callback is given, passed to it; a false answer aborts
 * the reading but keeps what was already stored. Image bytes that no record touches read back as
 * 0xFF. The chip descriptor decides where an address may go: the MSP430 part takes main memory
 * below 2 MiB, while the MSPM0 part routes data to the main or nonmain buffer by region and
 * refuses RAM.
 */
#include "image/readers.h"

#include <gtest/gtest.h>

#include "applied_chip.h"

#include <string>

#include "chip/catalogue.h"
#include "chip/rules.h"

namespace {

using namespace gf;
using namespace gf::image;

// Looks up the named part's descriptor through the shared test helper; the two constants below are
// built once from it.
chip::ChipDescriptor applied(std::string_view name) {
    return gf::test::appliedChip(name);
}

// Views the string's bytes as the unsigned span the readers take, without copying, so the string
// must outlive the read; each call here passes a temporary that lives until the end of the full
// expression.
std::span<const std::uint8_t> text(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Answers every question with OK and keeps what was asked.
struct Asked {
    std::vector<LineError> questions;
    bool answer = true;
    // The returned callback captures this, so the Asked object must outlive the reading that calls
    // it; setting answer to false turns every question into an abort.
    LineQuestion ask() {
        return [this](int line, int status) {
            questions.push_back({line, status});
            return answer;
        };
    }
};

const chip::ChipDescriptor kF5359 = applied("MSP430F5359");  // MSP430: any address < 2 MiB
const chip::ChipDescriptor kG3507 = applied("MSPM0G3507xx");

// One data record of sixteen bytes 00..0F at offset 0; they sum to 0 + 1 + ... + 15 = 120, the
// acc32 several tests expect.
const std::string kSixteen = ":10000000000102030405060708090A0B0C0D0E0F78\n";

TEST(IntelHex, ExtendedLinearAddressMovesTheData) {
    ImageBuffers image;
    // The type 04 record sets the upper 16 address bits to 0x0001, so offsets 0..0xF land at
    // 0x10000..0x1000F, address 0 keeps the erased 0xFF, and the sum is the 120 of kSixteen.
    const auto r =
        readIntelHex(text(":020000040001F9\n" + kSixteen + ":00000001FF\n"), image, kF5359, {});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(image.main()[0x10000], 0x00);
    EXPECT_EQ(image.main()[0x1000F], 0x0F);
    EXPECT_EQ(image.main()[0x0000], 0xFF);
    EXPECT_EQ(r.low, 0x10000U);
    EXPECT_EQ(r.high, 0x1000FU);
    EXPECT_EQ(r.acc32, 120U);
}

TEST(IntelHex, SegmentAndLinearBasesAdd) {
    ImageBuffers image;
    // A type 02 segment base of 0x1000 gives 0x1000 * 16 = 0x10000, and the linear base 0x0001
    // adds another 0x10000, so the data starts at 0x20000.
    const auto r =
        readIntelHex(text(":020000021000EC\n:020000040001F9\n" + kSixteen), image, kF5359, {});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.low, 0x20000U);
    EXPECT_EQ(image.main()[0x2000F], 0x0F);
}

TEST(IntelHex, OnlyTheExactEndRecordsEndTheReading) {
    // Both end records have type 01, whatever their address field, so the data after them is never
    // stored and offset 0x0F keeps 0xFF.
    for (const char* end : {":00000001FF", ":00FFFF0101"}) {
        ImageBuffers image;
        readIntelHex(text(std::string(end) + "\n" + kSixteen), image, kF5359, {});
        EXPECT_EQ(image.main()[0x0F], 0xFF) << end;
    }
    ImageBuffers image;
    // Lower-case hex in the end record does not end the reading, yet raises no error, so the
    // following data is loaded.
    const auto r = readIntelHex(text(":00000001ff\n" + kSixteen), image, kF5359, {});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(image.main()[0x0F], 0x0F);
}

TEST(IntelHex, LineErrorsCountEveryLineAndAskTheOperator) {
    Asked asked;
    ImageBuffers image;
    const std::string file = "\n" + kSixteen + "\n:10001000000102030405060708090A0B0C0D0E0F00\n" +
                             "x\n" + "garbage\n" + ":02001004000AE0\n" + ":0100000610E9\n" +
                             ":0200000400010000\n";
    const auto r = readIntelHex(text(file), image, kF5359, asked.ask());
    // Line 5 ("x") is too short to be read; line 6 lacks the colon.
    EXPECT_EQ(asked.questions.size(), 5U);
    // Each pair is a text line and its status, in file order; blank lines count toward the
    // numbering, which is why the zero-checksum copy of a data record is the fourth line.
    const std::vector<std::pair<int, int>> expected{{4, 4}, {6, 1}, {7, 3}, {8, 5}, {9, 4}};
    ASSERT_EQ(r.errors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.errors[i].line, expected[i].first);
        EXPECT_EQ(r.errors[i].status, expected[i].second);
    }
    // The bad-checksum line is still stored, as it was read.
    EXPECT_EQ(image.main()[0x10], 0x00);
    EXPECT_EQ(image.main()[0x1F], 0x0F);
}

TEST(IntelHex, AbortStopsAndKeepsWhatWasStored) {
    Asked asked;
    asked.answer = false;
    ImageBuffers image;
    // Refusing the first question, raised by the type 06 record, stops the reading: the record
    // before it stays stored and the one after it is never read.
    const auto r = readIntelHex(
        text(kSixteen + ":0100000610E9\n:10001000000102030405060708090A0B0C0D0E0F68\n"), image,
        kF5359, asked.ask());
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(asked.questions.size(), 1U);
    EXPECT_EQ(image.main()[0x0F], 0x0F);
    EXPECT_EQ(image.main()[0x10], 0xFF);
}

TEST(IntelHex, CountZeroAndIgnoredTypesAreAccepted) {
    Asked asked;
    ImageBuffers image;
    // A zero-length type 0A record and records of types 03 and 05 are passed over without any
    // question.
    readIntelHex(text(":0000000AFF\n:0400000300003800C1\n:04000005000000CD2A\n"), image, kF5359,
                 asked.ask());
    EXPECT_TRUE(asked.questions.empty());
}

TEST(IntelHex, Mspm0RecordsGoByRegion) {
    Asked asked;
    ImageBuffers image;
    // RAM at 0x20000000: status 10, counted but not stored.
    const std::string ram = ":020000042000DA\n:040000001122334452\n";
    // The type 04 base 0x41C0 puts this record at 0x41C00010, which the reader stores at offset
    // 0x10 of the nonmain buffer.
    const std::string nonmain = ":0200000441C0F9\n:04001000A1A2A3A462\n";
    const auto r = readIntelHex(text(ram + nonmain), image, kG3507, asked.ask());
    ASSERT_EQ(r.errors.size(), 1U);
    EXPECT_EQ(r.errors[0].line, 2);
    EXPECT_EQ(r.errors[0].status, RECORD_NO_PLACE);
    // Both records count in the sum, the refused RAM bytes included, and low and high span both
    // regions: 0x41C00010 + 3 = 0x41C00013.
    EXPECT_EQ(r.acc32, 0x11U + 0x22 + 0x33 + 0x44 + 0xA1 + 0xA2 + 0xA3 + 0xA4);
    EXPECT_EQ(r.low, 0x20000000U);
    EXPECT_EQ(r.high, 0x41C00013U);
    EXPECT_EQ(image.nonmain()[0x10], 0xA1);
    // A nonmain record read from an Intel HEX file sets this flag; the TI-TXT reader below leaves
    // it false.
    EXPECT_TRUE(image.nonmainFromFile);
    EXPECT_EQ(image.main()[0], 0xFF);
}

TEST(IntelHex, ChecksumErrorWinsOverNoPlace) {
    Asked asked;
    ImageBuffers image;
    // The second record lies in RAM and also has a wrong checksum; only one question is raised,
    // and it reports the checksum.
    readIntelHex(text(":020000042000DA\n:0400000011223344FF\n"), image, kG3507, asked.ask());
    ASSERT_EQ(asked.questions.size(), 1U);
    EXPECT_EQ(asked.questions[0].status, RECORD_BAD_CHECKSUM);
}

TEST(IntelHex, Msp430DataPastTwoMebibytesIsDropped) {
    Asked asked;
    ImageBuffers image;
    // Base 0x0020 << 16 = 0x200000 is exactly 2 MiB, the first address this part refuses; all 16
    // bytes are dropped yet still summed into acc32.
    const auto r = readIntelHex(text(":020000040020DA\n" + kSixteen), image, kF5359, asked.ask());
    ASSERT_EQ(asked.questions.size(), 1U);
    EXPECT_EQ(asked.questions[0].status, RECORD_NO_PLACE);
    EXPECT_EQ(r.droppedBytes, 16U);
    EXPECT_EQ(r.acc32, 120U);
}

TEST(IntelHex, TruncatedRecordIsRejectedByItsChecksum) {
    Asked asked;
    ImageBuffers image;
    // The count field promises 16 data bytes but only three follow, and the shortfall surfaces as
    // a checksum failure rather than a separate length error.
    readIntelHex(text(":10000000000102\n"), image, kF5359, asked.ask());
    ASSERT_EQ(asked.questions.size(), 1U);
    EXPECT_EQ(asked.questions[0].status, RECORD_BAD_CHECKSUM);
}

TEST(Srecord, RecordTypes) {
    Asked asked;
    ImageBuffers image;
    const std::string file =
        "S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F74\n"
        "S208010000112233444C\nS30900020000AABBCCDDE6\nS9030000FC\nS5030001FB\n"
        "S4030000FC\nSX00\nP100\nS1130010000102030405060708090A0B0C0D0E0F00\n";
    const auto r = readSrecord(text(file), image, kF5359, 0, asked.ask());
    // S1, S2 and S3 carry 16-, 24- and 32-bit addresses, placing data at 0x0000, 0x010000 and
    // 0x00020000.
    EXPECT_EQ(image.main()[0x000F], 0x0F);
    EXPECT_EQ(image.main()[0x10003], 0x44);
    EXPECT_EQ(image.main()[0x20003], 0xDD);
    const std::vector<std::pair<int, int>> expected{{7, 2}, {8, 2}, {9, 1}, {10, 4}};
    ASSERT_EQ(r.errors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.errors[i].line, expected[i].first);
        EXPECT_EQ(r.errors[i].status, expected[i].second);
    }
    EXPECT_EQ(r.low, 0U);
    EXPECT_EQ(r.high, 0x20003U);
}

TEST(Srecord, BaseOffsetIsAdded) {
    ImageBuffers image;
    // The offset argument 0x1000 shifts the record at address 0, so its last byte lands at 0x100F.
    readSrecord(text("S1130000000102030405060708090A0B0C0D0E0F74\n"), image, kF5359, 0x1000, {});
    EXPECT_EQ(image.main()[0x100F], 0x0F);
}

TEST(TiTxt, ThreeLineFile) {
    ImageBuffers image;
    // The sum is 0x31 + 0x40 + 0x00 + 0x24 = 0x95; the byte after the four stays 0xFF, while the
    // reported high address is 0xFFFF rather than the last written byte.
    const auto r = readTiTxtMsp430(text("@F000\n31 40 00 24\nq\n"), image);
    EXPECT_EQ(r.low, 0xF000U);
    EXPECT_EQ(r.high, 0xFFFFU);
    EXPECT_EQ(r.acc32, 0x95U);
    EXPECT_EQ(image.main()[0xF000], 0x31);
    EXPECT_EQ(image.main()[0xF003], 0x24);
    EXPECT_EQ(image.main()[0xF004], 0xFF);
}

TEST(TiTxt, BlanksLongLinesAndTheEnd) {
    ImageBuffers image;
    std::string longLine;
    for (int i = 0; i < 200; ++i) {
        longLine += "AB ";
    }
    const auto r = readTiTxtMsp430(
        text("  @1000  \r\n\n   0102  03\n@2000\n" + longLine + "\n  q\n@3000\n11\n"), image);
    EXPECT_EQ(image.main()[0x1000], 0x01);
    EXPECT_EQ(image.main()[0x1002], 0x03);
    EXPECT_EQ(image.main()[0x2000 + 199], 0xAB);  // a 600-character line is read whole
    EXPECT_EQ(image.main()[0x3000], 0xFF);
    EXPECT_EQ(r.low, 0x1000U);
}

TEST(TiTxt, Mspm0LinesGoByRegionOrAreSkippedWhole) {
    ImageBuffers image;
    const auto r =
        readTiTxtMspm0(text("@41C00004\nFF FF\n@20000000\n11 22\n@0\n01 02\nq\n"), image, kG3507);
    EXPECT_EQ(image.nonmain()[4], 0xFF);
    EXPECT_EQ(image.main()[0], 0x01);
    EXPECT_EQ(r.acc32, 0xFFU * 2 + 3);
    EXPECT_FALSE(image.nonmainFromFile);
    EXPECT_EQ(r.low, 0U);
}

TEST(Binary, OneMebibyteAtMostAndEmptyIsEmpty) {
    ImageBuffers image;
    std::vector<std::uint8_t> twoMiB(0x200000, 0x01);
    // Only the first 0x100000 bytes of the 2 MiB input are taken: that many 0x01 bytes sum to
    // 0x100000 and the last stored address is 0xFFFFF.
    const auto r = readBinary(twoMiB, image);
    EXPECT_EQ(r.acc32, 0x100000U);
    EXPECT_EQ(r.high, 0xFFFFFU);
    EXPECT_EQ(image.main()[0xFFFFF], 0x01);
    EXPECT_EQ(image.main()[0x100000], 0xFF);
    // An empty input leaves low above high, the empty range.
    const auto empty = readBinary({}, image);
    EXPECT_GT(empty.low, empty.high);
}

// The same file with each line end: CR only (old Mac editors), LF and CR LF read the same.
TEST(LineEnds, CrLfAndCrLfReadTheSameInEveryTextFormat) {
    // Each file holds exactly one bad line: the type 06 record, the SX record and the G1 line.
    const std::vector<std::pair<const char*, std::string>> files{
        {"hex", ":020000040001F9\n" + kSixteen + ":0100000610E9\n:00000001FF\n"},
        {"srec",
         "S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F74\nSX00\n"
         "S208010000112233444C\nS9030000FC\n"},
        {"titxt", "@1000\n01 02 03\n\n@2000\n0A0B\nG1\n@3000\n11\nq\n"},
    };
    for (const auto& [name, lf] : files) {
        std::vector<std::string> images;
        std::vector<std::vector<std::pair<int, int>>> errors;
        for (const char* end : {"\n", "\r", "\r\n"}) {
            std::string file;
            for (const char c : lf) {
                // Rewrites every LF as the line end under test, leaving all other characters as
                // they were.
                file += c == '\n' ? std::string(end) : std::string(1, c);
            }
            Asked asked;
            ImageBuffers image;
            const std::string kind = name;
            const ReadResult r =
                kind == "hex"    ? readIntelHex(text(file), image, kF5359, asked.ask())
                : kind == "srec" ? readSrecord(text(file), image, kF5359, 0, asked.ask())
                                 : readTiTxtMsp430(text(file), image, asked.ask());
            // Compares only the first 0x20000 bytes, which covers every address these files write.
            images.emplace_back(image.main().begin(), image.main().begin() + 0x20000);
            errors.emplace_back();
            for (const LineError& e : r.errors) {
                errors.back().emplace_back(e.line, e.status);
            }
            EXPECT_FALSE(r.noData()) << name;
        }
        EXPECT_EQ(images[1], images[0]) << name << " with CR";
        EXPECT_EQ(images[2], images[0]) << name << " with CR LF";
        EXPECT_EQ(errors[1], errors[0]) << name << " with CR";
        EXPECT_EQ(errors[2], errors[0]) << name << " with CR LF";
        // The same error at the same line under every ending shows that CR LF counts as one line
        // end, not two.
        EXPECT_EQ(errors[0].size(), 1U) << name << ": the one bad line, at the same number";
    }
    ImageBuffers image;
    // A file with bare CRs and no LF at all still splits into lines.
    const auto r = readTiTxtMsp430(text("@F000\r31 40 00 24\rq\r"), image);
    EXPECT_EQ(r.low, 0xF000U);
    EXPECT_EQ(image.main()[0xF003], 0x24);
}

TEST(NoData, FilesWithoutDataRecordsSaySo) {
    // None of these files stores a byte: empty input, address and end records only, a zero-length
    // data record, a header with its end record, or blank lines.
    const std::vector<std::pair<const char*, std::string>> empty{
        {"hex", ""},
        {"hex", ":020000040001F9\n:00000001FF\n"},
        {"hex", ":0000000000\n"},
        {"srec", "S00600004844521B\nS9030000FC\n"},
        {"titxt", "@F000\nq\n"},
        {"titxt", "\r\n\r\n"},
        {"bin", ""},
    };
    // Reads with no callback into a fresh image on each call, so only the returned result is
    // inspected.
    const auto read = [](const std::string& kind, const std::string& file) {
        ImageBuffers image;
        return kind == "hex"    ? readIntelHex(text(file), image, kF5359, {})
               : kind == "srec" ? readSrecord(text(file), image, kF5359, 0, {})
               : kind == "bin"  ? readBinary(text(file), image)
                                : readTiTxtMsp430(text(file), image);
    };
    for (const auto& [kind, file] : empty) {
        EXPECT_TRUE(read(kind, file).noData()) << kind << ": " << file;
    }
    // dataBytes counts stored bytes: 16 in kSixteen, two in the S1 record, one TI-TXT byte and a
    // single zero byte of binary.
    EXPECT_EQ(read("hex", kSixteen).dataBytes, 16U);
    EXPECT_EQ(read("srec", "S1050000AABB94\n").dataBytes, 2U);
    EXPECT_EQ(read("titxt", "@F000\nFF\n").dataBytes, 1U);
    EXPECT_EQ(read("bin", std::string(1, '\0')).dataBytes, 1U);
}

TEST(TiTxt, BadCharactersAndWideAddressesAreFailingLines) {
    Asked asked;
    ImageBuffers image;
    const std::string file =
        "@100004400\n"  // beyond 32 bits: must not wrap to 0x4400
        "01 02\n"       // belongs to that address: dropped
        "@4400\n"
        "31 4G 00\n"  // G is no hex digit
        "31 4 00\n"   // a digit without its pair
        "AA BB\n"
        "@44x0\n"
        "@\n"
        "@0000000000005000\n"  // leading zeros are only zeros
        "CC\nq\n";
    // Questions come only for the bad lines: the address wider than 32 bits, the non-hex digit,
    // the unpaired digit, the malformed address and the empty one; the data under the refused
    // address is dropped without a question of its own.
    const auto r = readTiTxtMsp430(text(file), image, asked.ask());
    const std::vector<std::pair<int, int>> expected{{1, RECORD_ADDRESS_TOO_LARGE},
                                                    {4, RECORD_BAD_CHARACTER},
                                                    {5, RECORD_BAD_CHARACTER},
                                                    {7, RECORD_BAD_CHARACTER},
                                                    {8, RECORD_BAD_CHARACTER}};
    ASSERT_EQ(asked.questions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(asked.questions[i].line, expected[i].first);
        EXPECT_EQ(asked.questions[i].status, expected[i].second);
    }
    EXPECT_EQ(r.errors.size(), expected.size());
    EXPECT_EQ(image.main()[0x4400], 0xAA);  // the bad lines were not loaded
    EXPECT_EQ(image.main()[0x4401], 0xBB);
    EXPECT_EQ(image.main()[0x5000], 0xCC);
    // The two bytes under the refused address count as dropped, and neither they nor the bytes of
    // failing lines enter the sum.
    EXPECT_EQ(r.droppedBytes, 2U);
    EXPECT_EQ(r.acc32, 0xAAU + 0xBB + 0xCC);
    EXPECT_EQ(r.low, 0x4400U);
}

TEST(TiTxt, ABadLineWithoutAQuestionOrAnAbortStopsTheReading) {
    for (const bool withQuestion : {false, true}) {
        Asked asked;
        asked.answer = false;
        ImageBuffers image;
        const auto r = readTiTxtMspm0(text("@0\n01 0Z\n@10\n02\n"), image, kG3507,
                                      withQuestion ? asked.ask() : LineQuestion{});
        EXPECT_TRUE(r.aborted);
        ASSERT_EQ(r.errors.size(), 1U);
        EXPECT_EQ(r.errors[0].line, 2);
        EXPECT_EQ(image.main()[0x10], 0xFF);
    }
}

TEST(TiTxt, DataRunningPastFourGibibytesDoesNotWrap) {
    ImageBuffers image;
    // Starting two bytes below 2^32, the four bytes would run to 0x100000001; all four are dropped
    // without an error and none wraps round to addresses 0 and 1.
    const auto r = readTiTxtMsp430(text("@FFFFFFFE\n01 02 03 04\n"), image);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.droppedBytes, 4U);
    EXPECT_EQ(image.main()[0], 0xFF);
    EXPECT_EQ(image.main()[1], 0xFF);
}

// hexDigit converts by character code without a range check: 'G' gives 16, 'z' gives 35 and a
// space gives -16, so only a result in 0..15 marks a hex digit.
TEST(HexDigits, Unvalidated) {
    EXPECT_EQ(hexDigit('0'), 0);
    EXPECT_EQ(hexDigit('F'), 15);
    EXPECT_EQ(hexDigit('f'), 15);
    EXPECT_EQ(hexDigit('G'), 16);
    EXPECT_EQ(hexDigit('z'), 35);
    EXPECT_EQ(hexDigit(' '), -16);
}

}  // namespace

// Our readers and writers against srecord's srec_cat: files it writes load to exactly the
// bytes of its own binary output, and the files we write read back to the same bytes there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/fileio.h"
#include "chip/catalogue.h"
#include "chip/rules.h"
#include "image/readers.h"
#include "image/writers.h"

namespace {

using namespace gf;
using namespace gf::image;
namespace fs = std::filesystem;

// One run of bytes at an address; srec_cat gets each chunk as a separate binary file placed at
// that address.
struct Chunk {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

// Each test gets its own scratch directory, named by process id and removed in TearDown, and an
// MSP430F5359 descriptor that both our readers and writers use.
class SrecCat : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp stops the test body from running, so tests never call a missing
        // srec_cat.
        if (std::system("srec_cat -version > /dev/null 2>&1") != 0) {
            GTEST_FAIL() << "srec_cat is missing: scripts/setup installs srecord";
        }
        dir_ = fs::temp_directory_path() / ("gangflash-peer-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const auto entry = chip::findChip("MSP430F5359");  // MSP430: every address below 2 MiB
        // chooseChip fills chip_ and applyRanges then sets its address ranges; the readers and
        // writers below rely on those ranges.
        chip::chooseChip(chip_, "MSP430F5359", entry->position, entry->series->family);
        chip::applyRanges(chip_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Random chunks inside [from, to), not overlapping, in address order.
    static std::vector<Chunk> randomChunks(std::uint32_t seed, int count, std::uint32_t from,
                                           std::uint32_t to, std::size_t maxSize) {
        std::mt19937 rng(seed);
        std::vector<Chunk> chunks;
        // The range is split into count equal slots and each chunk stays inside its own slot,
        // which keeps the chunks apart and in address order. With from 0x100, to 0x1F0000 and
        // count 12, slot is 169280, so sizes run 1..3000 for maxSize 3000.
        const std::uint32_t slot = (to - from) / static_cast<std::uint32_t>(count);
        for (int i = 0; i < count; ++i) {
            // size is at most slot - 1, so slot - size is at least 1 and the modulo below never
            // divides by zero.
            const std::size_t size = 1 + rng() % std::min<std::size_t>(maxSize, slot - 1);
            const std::uint32_t start = from + slot * static_cast<std::uint32_t>(i) +
                                        static_cast<std::uint32_t>(rng() % (slot - size));
            Chunk c{start, std::vector<std::uint8_t>(size)};
            for (auto& b : c.bytes) {
                b = static_cast<std::uint8_t>(rng());
            }
            chunks.push_back(std::move(c));
        }
        return chunks;
    }

    // srec_cat reading the chunks as binary files and writing `format` into `out`.
    fs::path write(const std::vector<Chunk>& chunks, const std::string& format,
                   const std::string& name) {
        std::string cmd = "srec_cat";
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const fs::path part = dir_ / ("chunk" + std::to_string(i) + ".bin");
            std::ofstream(part, std::ios::binary)
                .write(reinterpret_cast<const char*>(chunks[i].bytes.data()),
                       static_cast<std::streamsize>(chunks[i].bytes.size()));
            // -offset moves each binary file to its chunk's address, and srec_cat merges all of
            // them into one output.
            cmd += " " + part.string() + " -binary -offset " + std::to_string(chunks[i].address);
        }
        const fs::path out = dir_ / name;
        cmd += " -o " + out.string() + " " + format;
        // EXPECT rather than ASSERT, so the path is still returned and the caller's later checks
        // report the failure.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }

    // srec_cat's own binary image of a file over [0, end], holes 0xFF.
    std::vector<std::uint8_t> srecBinary(const fs::path& in, const std::string& format,
                                         std::uint32_t end) {
        const fs::path out = dir_ / "reference.bin";
        // -fill 0xFF over [0, end+1) fills the holes with 0xFF and makes the output start at
        // address 0 and hold exactly end+1 bytes, so byte i is address i.
        const std::string cmd = "srec_cat " + in.string() + " " + format + " -fill 0xFF 0 " +
                                std::to_string(end + 1) + " -o " + out.string() + " -binary";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string error;
        // A failed read yields an empty vector, which the callers' size checks then catch.
        return readFile(out, 0x400000, error).value_or(std::vector<std::uint8_t>{});
    }

    ReadResult readOurs(const fs::path& file, const std::string& format, ImageBuffers& image) {
        std::string error;
        const auto text = readFile(file, SIZE_MAX, error);
        EXPECT_TRUE(text.has_value()) << error;
        // The choice follows srec_cat's read option; any option other than -intel or -motorola is
        // read as TI-TXT.
        if (format == "-intel") {
            return readIntelHex(*text, image, chip_, {});
        }
        if (format == "-motorola") {
            return readSrecord(*text, image, chip_, 0, {});
        }
        return readTiTxtMsp430(*text, image);
    }

    fs::path dir_;
    chip::ChipDescriptor chip_;
};

TEST_F(SrecCat, FilesItWritesLoadToItsOwnBinary) {
    struct Case {
        const char* what;
        std::string writeFormat;  // srec_cat output options
        std::string readFormat;   // how srec_cat and we read it back
        std::uint32_t limit;      // addresses below this
        int chunks;
        std::size_t maxChunk;
    };
    const Case cases[] = {
        {"Intel HEX, linear, dense", "-intel", "-intel", 0x1F0000, 1, 200000},
        {"Intel HEX, linear, sparse", "-intel", "-intel", 0x1F0000, 12, 3000},
        {"Intel HEX, segmented", "-intel --address-length=3", "-intel", 0xF0000, 8, 5000},
        {"S19", "-motorola --address-length=2", "-motorola", 0x10000, 6, 4000},
        {"S28", "-motorola --address-length=3", "-motorola", 0x1F0000, 9, 4000},
        {"S37, dense", "-motorola --address-length=4", "-motorola", 0x1F0000, 1, 300000},
        {"TI-TXT, sparse", "-ti-txt", "-ti-txt", 0x1F0000, 10, 3000},
        {"TI-TXT, dense", "-ti-txt", "-ti-txt", 0x100000, 1, 100000},
    };
    // Each case gets its own seed, so the chunks differ between cases but repeat the same way on
    // every run.
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chunks = randomChunks(seed++, c.chunks, 0x100, c.limit, c.maxChunk);
        const fs::path file = write(chunks, c.writeFormat, "peer.txt");
        // The chunks are in address order, so the last byte of the last chunk is the highest
        // address written.
        const std::uint32_t end =
            chunks.back().address + static_cast<std::uint32_t>(chunks.back().bytes.size()) - 1;
        const auto reference = srecBinary(file, c.readFormat, end);
        ASSERT_EQ(reference.size(), end + 1U);
        ImageBuffers image;
        const ReadResult r = readOurs(file, c.readFormat, image);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), image.main().begin()));
        // Everything above the last written byte must still be 0xFF.
        EXPECT_TRUE(std::all_of(image.main().begin() + end + 1, image.main().end(),
                                [](std::uint8_t b) { return b == 0xFF; }));
        // The expected acc32 is the plain 32-bit sum of every data byte.
        std::uint32_t sum = 0;
        for (const Chunk& ch : chunks) {
            for (const std::uint8_t b : ch.bytes) {
                sum += b;
            }
        }
        EXPECT_EQ(r.acc32, sum);
        EXPECT_EQ(r.low, chunks.front().address);
        // The high address is checked only for the Intel HEX and S-record cases.
        if (c.readFormat != "-ti-txt") {
            EXPECT_EQ(r.high, end);
        }
    }
}

TEST_F(SrecCat, FilesWeWriteReadBackToTheSameBytes) {
    ImageBuffers image;
    // image.main() is indexed by absolute address, so each chunk is copied in at its own address
    // across the main range.
    for (const Chunk& c : randomChunks(99, 20, chip_.mainStart, chip_.mainEnd, 4000)) {
        std::copy(c.bytes.begin(), c.bytes.end(), image.main().begin() + c.address);
    }
    // A marker byte in info memory shows whether the TI-TXT writer carries that region as well as
    // main flash.
    image.main()[chip_.infoStart + 3] = 0x5A;
    const fs::path txt = dir_ / "ours.txt";
    ASSERT_EQ(writeFileAtomically(txt, tiTxtImage(image, chip_)), "");
    const auto fromTxt = srecBinary(txt, "-ti-txt", chip_.mainEnd);
    ASSERT_EQ(fromTxt.size(), chip_.mainEnd + 1U);
    // The main range is compared on its own; within info memory only the marker byte is checked.
    EXPECT_TRUE(std::equal(fromTxt.begin() + chip_.mainStart, fromTxt.end(),
                           image.main().begin() + chip_.mainStart));
    EXPECT_EQ(fromTxt[chip_.infoStart + 3], 0x5A);

    const fs::path bin = dir_ / "ours.bin";
    ASSERT_EQ(writeFileAtomically(bin, binaryImage(image, chip_)), "");
    const auto fromBin = srecBinary(bin, "-binary", chip_.mainEnd);
    // The binary output is compared from address 0, because srecBinary's result starts there.
    EXPECT_TRUE(std::equal(fromBin.begin(), fromBin.end(), image.main().begin()));
}

}  // namespace

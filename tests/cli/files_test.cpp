// gangflash-cli load and convert as whole processes: their exit status, and what they write
// and refuse to write.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using gf::test::ScratchFolder;

// The exit status of the CLI with `args`; `timeout` only keeps a hanging run from holding
// the suite (its status 124 then fails the test).
int cli(const std::string& args) {
    // Output is discarded; only the exit status is checked.
    const std::string command =
        "timeout 60 " + std::string(GANGFLASH_CLI) + " " + args + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A run ended by a signal gives -1, which no expectation accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing file reads as an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts with a space so it can be appended straight after the other arguments.
const std::string kChip = " --chip MSP430F5359";

TEST(CliFiles, FilesWithoutDataFailAndWriteNothing) {
    const ScratchFolder folder;
    // None of these inputs carries a data byte, though some carry records or an address.
    const std::vector<std::pair<const char*, const char*>> files{
        {"empty.hex", ""},
        {"eof.hex", ":00000001FF\n"},
        {"header.s19", "S00600004844521B\nS9030000FC\n"},
        {"address.txt", "@F000\nq\n"},
        {"empty.bin", ""},
    };
    for (const auto& [name, content] : files) {
        const fs::path file = folder.write(name, content);
        EXPECT_EQ(cli("load " + file.string() + kChip), 1) << name;
        EXPECT_EQ(cli("convert " + file.string() + " " + (folder / "out.bin").string() + kChip), 1)
            << name;
        // Both commands must fail with status 1, and convert must leave no output file behind.
        EXPECT_FALSE(fs::exists(folder / "out.bin")) << name;
    }
}

TEST(CliFiles, CrOnlyLineEndsConvertToTheSameImage) {
    const ScratchFolder folder;
    // Two addresses with bytes in the text format. Once "\n" is turned into "\r", the two inputs
    // differ only in their line ends.
    const std::string lf = "@F000\n31 40 00 24\n@FFFE\n00 F0\nq\n";
    std::string cr = lf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    const fs::path a = folder.write("lf.txt", lf);
    const fs::path b = folder.write("cr.txt", cr);
    ASSERT_EQ(cli("convert " + a.string() + " " + (folder / "lf.bin").string() + kChip), 0);
    ASSERT_EQ(cli("convert " + b.string() + " " + (folder / "cr.bin").string() + kChip), 0);
    EXPECT_EQ(slurp(folder / "cr.bin"), slurp(folder / "lf.bin"));
    // The image is indexed by address, so the 0xF0 at 0xFFFF is the byte after the 00 at 0xFFFE.
    EXPECT_EQ(static_cast<unsigned char>(slurp(folder / "cr.bin").at(0xFFFF)), 0xF0);
}

TEST(CliFiles, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
    const ScratchFolder folder;
    const fs::path fifo = folder / "image.hex";
    // Opening a FIFO for reading blocks until a writer appears. The CLI must refuse it instead,
    // and the 60-second timeout turns a hang into a failed test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(cli("load " + fifo.string() + kChip), 1);
    const fs::path good = folder.write("good.hex", ":048000000102030472\n:00000001FF\n");
    // Device and FIFO outputs must be refused, and each must remain what it was rather than being
    // replaced by a regular file.
    EXPECT_EQ(cli("load " + good.string() + kChip + " --out-bin /dev/null"), 1);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(cli("load " + good.string() + kChip + " --out-bin " + fifo.string()), 1);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(CliFiles, SavingThroughASymbolicLinkWritesItsTarget) {
    const ScratchFolder folder;
    const fs::path good = folder.write("good.hex", ":048000000102030472\n:00000001FF\n");
    folder.write("image.bin", "old");
    // A relative link target, resolved inside the scratch folder.
    fs::create_symlink("image.bin", folder / "latest.bin");
    ASSERT_EQ(
        cli("load " + good.string() + kChip + " --out-bin " + (folder / "latest.bin").string()), 0);
    // The link must stay a link, while its target gets the same bytes as a plain save.
    EXPECT_TRUE(fs::is_symlink(folder / "latest.bin"));
    ASSERT_EQ(
        cli("load " + good.string() + kChip + " --out-bin " + (folder / "plain.bin").string()), 0);
    EXPECT_EQ(slurp(folder / "image.bin"), slurp(folder / "plain.bin"));
}

}  // namespace

namespace {

// -q leaves only the result: no log line on either stream; with --json the object alone.
TEST(CliFiles, QuietPrintsOnlyTheResult) {
    const ScratchFolder folder;
    const fs::path hex = folder.write("a.hex",
                                      ":10C00000000102030405060708090A0B0C0D0E0FB8\n"
                                      ":00000001FF\n");
    const fs::path out = folder / "out.txt";
    const fs::path err = folder / "err.txt";
    // Sends both streams to files so their contents can be checked. It returns the raw status,
    // which is 0 only for a normal exit with status 0.
    const auto run = [&](const std::string& args) {
        const std::string command = "timeout 60 " + std::string(GANGFLASH_CLI) + " " + args +
                                    " > " + out.string() + " 2> " + err.string();
        return std::system(command.c_str());
    };
    ASSERT_EQ(run("load " + hex.string() + " --chip MSP430F135x -q"), 0);
    EXPECT_EQ(slurp(out), "");
    EXPECT_EQ(slurp(err), "");
    ASSERT_EQ(run("--json load " + hex.string() + " --chip MSP430F135x -q"), 0);
    // With --json, the first character on stdout must open the JSON object.
    EXPECT_EQ(slurp(out).front(), '{');
    EXPECT_EQ(slurp(err), "");
}

}  // namespace

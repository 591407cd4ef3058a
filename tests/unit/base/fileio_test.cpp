/*
 * Tests writeFileAtomically, readFile and readWholeFile. Each reports failure as text that starts
 * with the path and a reason; an empty result means the write succeeded. Writes go through
 * symbolic links, refuse targets that are not regular files, and leave no temporary file behind.
 * Reads refuse anything that is not a regular file and keep to a byte limit. ScratchFolder gives
 * each test its own folder, so the entry counts cover only that test's files.
 */
#include "base/fileio.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using gf::test::ScratchFolder;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts a folder's entries, used to show that no temporary file was left behind.
int entries(const fs::path& folder) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

// With SIGXFSZ at its default, a write past the file-size limit would end the process; the
// writer must turn it into an error, keep the old file and leave no temporary one. Run in a
// child so that the limit and the signal cannot touch the other tests.
TEST(AtomicWriteDeathTest, AFileSizeLimitIsAnErrorNotTheEndOfTheProcess) {
    const ScratchFolder folder;
    const fs::path file = folder / "project.pob";
    // The old content is written first, so the child can check that a failed write kept it.
    ASSERT_EQ(gf::writeFileAtomically(file, std::string_view("old content")), "");
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string error = gf::writeFileAtomically(file, std::string(5000, 'x'));
            const bool named = error.find("project.pob: File too large") != std::string::npos;
            const bool kept = slurp(file) == "old content" && entries(folder.path()) == 1;
            std::exit(named && kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AtomicWrite, AMissingFolderIsNamed) {
    const ScratchFolder folder;
    const std::string missing =
        gf::writeFileAtomically(folder / "no-such-folder" / "x", std::string_view("x"));
    // The error names the full path, including the folder that does not exist.
    EXPECT_NE(missing.find("no-such-folder/x: No such file or directory"), std::string::npos);
}

// "chained" points to "relative", which points to store/image.bin; "dangling" points to a file
// that does not exist yet. The target's mode is set to owner read-write and group read, so the
// check below can show it survived the write.
TEST(AtomicWrite, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    const ScratchFolder folder;
    fs::create_directory(folder / "store");
    const fs::path target = folder.write("store/image.bin", "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("store/image.bin", folder / "relative");
    fs::create_symlink(folder / "relative", folder / "chained");
    fs::create_symlink("store/new.bin", folder / "dangling");

    ASSERT_EQ(gf::writeFileAtomically(folder / "chained", std::string_view("new")), "");
    EXPECT_TRUE(fs::is_symlink(folder / "chained"));
    EXPECT_TRUE(fs::is_symlink(folder / "relative"));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Writing through the dangling link creates the file it names. The store then holds exactly
    // image.bin and new.bin, so no temporary file remains.
    ASSERT_EQ(gf::writeFileAtomically(folder / "dangling", std::string_view("made")), "");
    EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
    EXPECT_EQ(slurp(folder / "store/new.bin"), "made");
    EXPECT_EQ(entries(folder / "store"), 2);
}

TEST(AtomicWrite, ATargetThatIsNoRegularFileIsRefusedAndKept) {
    const ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "dir");
    fs::create_symlink("/dev/null", folder / "null-link");
    // The directory's reason is the system's own error text; the fifo, the link to a device and
    // the device itself are all called "not a regular file".
    const std::vector<std::pair<fs::path, std::string>> cases{
        {folder / "fifo", "not a regular file"},
        {folder / "dir", "Is a directory"},
        {folder / "null-link", "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(gf::writeFileAtomically(path, std::string_view("x")),
                  path.string() + ": " + reason);
    }
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Only the fifo, the directory and the link should remain.
    EXPECT_EQ(entries(folder.path()), 3) << "a temporary file was left behind";
}

// A fifo with no writer and /dev/zero, which never ends, would block or run on if read naively.
// Each call must fail with an error that starts with the path.
TEST(ReadFile, OnlyRegularFilesAreReadAndNoneBlocks) {
    const ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    for (const fs::path& path : {folder / "fifo", fs::path("/dev/zero"), folder.path()}) {
        std::string error;
        EXPECT_FALSE(gf::readFile(path, 100, error));
        // rfind at position 0 succeeds only when the error starts with the path.
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0U) << error;
        error.clear();
        EXPECT_FALSE(gf::readWholeFile(path, 100, error));
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0U) << error;
    }
}

TEST(ReadFile, WholeFileReadsUpToItsLimitAndRefusesMore) {
    const ScratchFolder folder;
    const fs::path file = folder.write("ten", "0123456789");
    std::string error;
    // A limit equal to the file's size is accepted.
    const auto all = gf::readWholeFile(file, 10, error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 10U);
    EXPECT_FALSE(gf::readWholeFile(file, 9, error));
    EXPECT_EQ(error, file.string() + ": 10 bytes is too large (at most 9)");
    // readFile with a smaller limit returns the first 4 bytes instead of failing as readWholeFile
    // does.
    const auto head = gf::readFile(file, 4, error);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 4U);
}

}  // namespace

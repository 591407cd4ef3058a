#include "base/fileio.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A file-size limit makes the disk "full" for this process, whatever its privileges.
class SizeLimit {
  public:
    explicit SizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~SizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_DFL);
    }

  private:
    rlimit saved_{};
};

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    const fs::path folder =
        fs::temp_directory_path() / ("gangflash-fileio-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "project.pob";
    ASSERT_EQ(gf::writeFileAtomically(file, std::string_view("old content")), "");
    {
        SizeLimit limit(1000);
        const std::string error = gf::writeFileAtomically(file, std::string(5000, 'x'));
        EXPECT_NE(error.find("project.pob"), std::string::npos) << error;
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    }
    EXPECT_EQ(slurp(file), "old content");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1) << "the temporary file was left behind";
    const std::string missing =
        gf::writeFileAtomically(folder / "no-such-folder" / "x", std::string_view("x"));
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos);
    fs::remove_all(folder);
}

}  // namespace

// ConfigDvg.ini that is not a regular file: start-up goes on with the reason, never waits.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "link/discovery.h"
#include "scratch_folder.h"

namespace {

using namespace gf::link;

// Reports no system ports, so any port in the list must come from the configuration file.
struct NoPorts : PortEnumerator {
    std::vector<std::string> usablePorts() override { return {}; }
};

TEST(ConfigFile, AFifoOrFolderInItsPlaceIsReportedByName) {
    for (const bool fifo : {true, false}) {
        const gf::test::ScratchFolder folder;
        const auto file = folder / kConfigFileName;
        if (fifo) {
            // Opening a FIFO for reading blocks until a writer opens it, so this case shows the
            // file is judged before any such open.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(file);
        }
        NoPorts system;
        const PortList list = buildPortList(folder.path(), system);
        EXPECT_EQ(list.source, PortList::Source::Config);
        EXPECT_TRUE(list.ports.empty());
        // rfind at position 0 tests a prefix: the error must begin with the file's path followed
        // by a colon and a space.
        EXPECT_EQ(list.error.rfind(file.string() + ": ", 0), 0U) << list.error;
    }
}

TEST(ConfigFile, ARegularFileIsStillRead) {
    const gf::test::ScratchFolder folder;
    // A title line, then the section header and one entry, all with Windows line ends.
    folder.write(std::string(kConfigFileName), "Ports\r\n[Connection]\r\nDEV1=/dev/ttyUSB3\r\n");
    NoPorts system;
    const PortList list = buildPortList(folder.path(), system);
    EXPECT_EQ(list.error, "");
    ASSERT_EQ(list.ports.size(), 1U);
    EXPECT_EQ(list.ports[0], "/dev/ttyUSB3");
}

}  // namespace

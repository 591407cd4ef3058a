// The size cap of a project file against the largest project the writer makes.
#include <gtest/gtest.h>

#include "base/random.h"
#include "store/project.h"

namespace {

using namespace gf::store;

TEST(ProjectFileCap, IsTheSizeOfTheLargestProject) {
    ProjectData d;
    d.mainBytes = kMaxMainBytes;
    d.main.assign(kMaxMainBytes, 0x3F);
    d.info.assign(0xFFFF, 0x11);
    d.bsl.assign(0xFFFF, 0x22);
    gf::SeededRandom random(7);
    const auto file = writeProject(d, random);
    EXPECT_EQ(file.size(), kMaxProjectFile);
    ProjectData back;
    std::string reason;
    EXPECT_EQ(readProject(file, back, reason), PROJECT_OK) << reason;
}

}  // namespace

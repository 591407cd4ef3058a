/*
 * Tests the log settings text, the log dialog's enable rules, and writeRunLog. parseLogSettings
 * reads keyword lines between [ConfigLog] and [EndCfg] into LogSettings, and formatLogSettings
 * writes back only that section. LogDialog starts from the loaded settings, enables or disables
 * its fields as naming and enabling are clicked, and ok returns an error text or an empty string.
 * writeRunLog writes into the given folder under system or customer naming.
 */
#include "store/logcfg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

using namespace gf::store;
namespace fs = std::filesystem;

TEST(LogSettings, ParseAndFormat) {
    LogSettings s;
    // "System" after [EndCfg] is not read: naming stays at the 1 that Customer set, and the
    // formatted text leaves it out.
    parseLogSettings(
        "[ConfigLog]\nDnLog\nCustomer\nCusDef2\nSpcFile=D:\\logs\\line1.log\n[EndCfg]\nSystem\n",
        s);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.naming, 1);
    EXPECT_EQ(s.writeMode, 2);
    EXPECT_EQ(s.fileName, "D:\\logs\\line1.log");
    EXPECT_EQ(formatLogSettings(s),
              "[ConfigLog]\nDnLog\nCustomer\nCusDef2\nSpcFile=D:\\logs\\line1.log\n[EndCfg]\n");
    // Text without a [ConfigLog] header is not read, so the DnLog in it leaves enabled at its
    // default of true.
    LogSettings foreign;
    parseLogSettings("something else\nDnLog\n", foreign);
    EXPECT_TRUE(foreign.enabled);
    // Default settings are enabled with System naming.
    EXPECT_EQ(formatLogSettings(LogSettings{}), "[ConfigLog]\nEnLog\nSystem\n[EndCfg]\n");
}

TEST(LogSettings, DialogRules) {
    LogSettings loaded;
    loaded.naming = 1;
    loaded.writeMode = 2;
    loaded.fileName = "line1.log";
    LogDialog dialog;
    dialog.show(loaded);  // the loaded settings, so that OK keeps them
    EXPECT_EQ(dialog.settings.naming, 1);
    EXPECT_EQ(dialog.settings.writeMode, 2);
    EXPECT_EQ(dialog.settings.fileName, "line1.log");
    EXPECT_TRUE(dialog.writeModeEnabled);
    EXPECT_TRUE(dialog.fileNameEnabled);
    EXPECT_EQ(dialog.ok(), "");
    // Naming 0 disables the file name field, and naming 1 turns the write mode and file name
    // fields back on.
    dialog.clickNaming(0);
    EXPECT_FALSE(dialog.fileNameEnabled);
    dialog.clickNaming(1);
    EXPECT_TRUE(dialog.writeModeEnabled);
    dialog.settings.fileName.clear();
    // With customer naming, an empty file name makes ok return kNeedLogName.
    EXPECT_EQ(dialog.ok(), kNeedLogName);
    // Turning the log off also disables the naming and file name fields.
    dialog.clickEnabled(false);
    EXPECT_FALSE(dialog.namingEnabled);
    EXPECT_FALSE(dialog.fileNameEnabled);
}

TEST(RunLog, SystemNamingAndAppendMode) {
    const fs::path folder =
        fs::temp_directory_path() / ("gangflash-runlog-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Under system naming, a run log of six lines writes no file and one of seven lines does. The
    // file is named DOr_ plus the date and time, with dashes and colons turned into underscores,
    // inside DOrLogS.
    EXPECT_EQ(writeRunLog(folder, LogSettings{}, "l\nl\nl\nl\nl\nl\n", 6, "2026-12-12", "12:34:56"),
              "");
    EXPECT_FALSE(fs::exists(folder / "DOrLogS" / "DOr_2026_12_12_12_34_56.log"));
    EXPECT_EQ(
        writeRunLog(folder, LogSettings{}, "l\nl\nl\nl\nl\nl\nl\n", 7, "2026-12-12", "12:34:56"),
        "");
    EXPECT_TRUE(fs::exists(folder / "DOrLogS" / "DOr_2026_12_12_12_34_56.log"));

    LogSettings append;
    append.naming = 1;
    append.writeMode = 2;
    append.fileName = "run.log";
    // Customer naming with write mode 2 appends to folder/run.log. The header line is written
    // once, followed by each log in turn. The date and time go unused here.
    EXPECT_EQ(writeRunLog(folder, append, "a\n", 1, "", ""), "");
    EXPECT_EQ(writeRunLog(folder, append, "b\n", 1, "", ""), "");
    std::ifstream in(folder / "run.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Orbeln Log File!\na\nb\n");
    fs::remove_all(folder);
}

}  // namespace

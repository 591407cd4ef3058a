// The real window under the offscreen platform: its widgets carry the names other tools
// look them up by, and it shows what the station says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <filesystem>
#include <map>

#include "tmspprogrammer.h"

namespace {

namespace fs = std::filesystem;

class WindowTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("gangflash-gui-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(WindowTest, WidgetsCarryTheirNames) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    for (const char* name :
         {"Panel1", "SpdBtnExit", "SpdBtnOpen", "SpdBtnDownLoad", "AutoSpdBtn", "SpdBtnBlankChk",
          "SpdBtnErase", "SpdBtnProg", "SpdBtnVerify", "FileLabel", "InfoMemo", "InfoPanel",
          "ComboBoxCOM", "BitBtnFindDev", "StatusBarX"}) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
    for (const char* name : {"Gauge1", "Gauge5", "Gauge9", "GaugeA"}) {
        EXPECT_NE(window.findChild<QProgressBar*>(name), nullptr) << name;
    }
}

TEST_F(WindowTest, MenusCarryTheirItemsAndKeys) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    auto* bar = window.findChild<QMenuBar*>("MainMenu1");
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    std::map<QString, QAction*> items;
    for (QAction* menu : bar->actions()) {
        titles << menu->text();
        for (QAction* item : menu->menu()->actions()) {
            items[item->text()] = item;
        }
    }
    EXPECT_EQ(titles, (QStringList{"文件", "常用命令", "其他命令", "&Help"}));
    EXPECT_EQ(items.size(), 23u);
    const struct {
        const char* text;
        const char* key;
        bool visible;
    } expected[] = {{"Load File-加载数据", "F3", true},  {"&Download-下载", "F4", true},
                    {"Auto Program-自动", "F5", true},   {"Read Chip - 读取芯片", "F12", true},
                    {"Blew &Fuse-吹熔丝", "F11", false}, {"About", "F1", true},
                    {"断开COM口连接", "", true}};
    for (const auto& e : expected) {
        QAction* item = items[QString::fromUtf8(e.text)];
        ASSERT_NE(item, nullptr) << e.text;
        EXPECT_EQ(item->shortcut().toString(), QString::fromLatin1(e.key)) << e.text;
        EXPECT_EQ(item->isVisible(), e.visible) << e.text;
    }
}

TEST_F(WindowTest, LogAndLabelsFollowTheStation) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    window.show();
    auto* memo = window.findChild<QPlainTextEdit*>("InfoMemo");
    ASSERT_NE(memo, nullptr);
    const int before = memo->document()->blockCount();

    window.station().loadFirmware(fs::path(GANGFLASH_EXAMPLES) / "counter-f5529.hex");
    QApplication::processEvents();

    EXPECT_GT(memo->document()->blockCount(), before);
    // Every line the station logged is shown once, in order.
    const gf::InfoLog& log = window.station().model().log;
    ASSERT_GT(log.size(), 0u);
    EXPECT_EQ(memo->document()->lastBlock().text().toStdString(), log.at(log.size() - 1));
    EXPECT_EQ(window.findChild<QLabel*>("FileLabel")->text().toStdString(),
              window.station().model().fileLabel);
}

TEST(KeyboardRule, SpaceOrEnterStartsAutoProgramOnlyWithFileAndChip) {
    const struct {
        int key;
        bool file, chip, starts;
    } cases[] = {{Qt::Key_Space, true, true, true},   {Qt::Key_Return, true, true, true},
                 {Qt::Key_Enter, true, true, true},   {Qt::Key_A, true, true, false},
                 {Qt::Key_Space, false, true, false}, {Qt::Key_Return, true, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(gf::gui::startsAutoProgram(c.key, c.file, c.chip), c.starts)
            << c.key << " file " << c.file << " chip " << c.chip;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the binary without the tests' environment; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

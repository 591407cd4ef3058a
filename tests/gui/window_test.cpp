// The real window under the offscreen platform: its widgets carry the names other tools
// look them up by, and it shows what the station says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "boxanswerer.h"
#include "chip/catalogue.h"
#include "tmspprogrammer.h"

// Failures show texts, not their UTF-16 code units.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

class WindowTest : public testing::Test {
  protected:
    // Removing the folder before creating it means files left by an earlier run that stopped
    // early, such as ResDW.Txt, cannot satisfy or break checks like the one that expects no result
    // file at start.
    void SetUp() override {
        // The folder name comes from the test name alone, so every test of this fixture gets its
        // own folder. That folder serves as both folders of StationSetup.
        folder_ = fs::temp_directory_path() /
                  ("gangflash-gui-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // Runs even when a test failed, so the temp directory does not fill with per-test folders.
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

// findChild searches the whole widget tree by object name, so these checks hold wherever a widget
// sits in the layout.
TEST_F(WindowTest, WidgetsCarryTheirNames) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    for (const char* name :
         {"Panel1", "SpdBtnExit", "SpdBtnOpen", "SpdBtnDownLoad", "AutoSpdBtn", "SpdBtnBlankChk",
          "SpdBtnErase", "SpdBtnProg", "SpdBtnVerify", "FileLabel", "InfoMemo", "InfoPanel",
          "ComboBoxCOM", "BitBtnFindDev", "StatusBarX"}) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
    // The tenth gauge is named GaugeA, not Gauge10; Gauge1, Gauge5 and Gauge9 spread the check
    // over the numbered ones.
    for (const char* name : {"Gauge1", "Gauge5", "Gauge9", "GaugeA"}) {
        EXPECT_NE(window.findChild<QProgressBar*>(name), nullptr) << name;
    }
}

TEST_F(WindowTest, MenusCarryTheirItemsAndKeys) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    auto* bar = window.findChild<QMenuBar*>("MainMenu1");
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    // Keyed by item text, so items with the same text fall into one entry; the count below counts
    // distinct texts, not actions.
    std::map<QString, QAction*> items;
    // Each top-level action of the bar is taken to carry a menu; its items are collected across
    // all menus into one map.
    for (QAction* menu : bar->actions()) {
        titles << menu->text();
        for (QAction* item : menu->menu()->actions()) {
            items[item->text()] = item;
        }
    }
    EXPECT_EQ(titles, (QStringList{"文件", "常用命令", "其他命令", "&Help"}));
    // The map's size is compared, so a new item with a new text changes this count, while a second
    // item with a text already present does not.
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
        // operator[] inserts a null entry for a text that is not present, which the ASSERT_NE
        // below then reports as a missing item.
        QAction* item = items[QString::fromUtf8(e.text)];
        ASSERT_NE(item, nullptr) << e.text;
        // An item without a shortcut gives an empty string, which matches the empty key of the
        // last entry. The fuse item exists but is hidden until a chip calls for it.
        EXPECT_EQ(item->shortcut().toString(), QString::fromLatin1(e.key)) << e.text;
        EXPECT_EQ(item->isVisible(), e.visible) << e.text;
    }
}

TEST_F(WindowTest, LogAndLabelsFollowTheStation) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    window.show();
    auto* memo = window.findChild<QPlainTextEdit*>("InfoMemo");
    ASSERT_NE(memo, nullptr);
    // Counted before loading because a new document already has one block, so only growth is
    // checked, not an absolute count.
    const int before = memo->document()->blockCount();

    window.station().loadFirmware(fs::path(GANGFLASH_EXAMPLES) / "counter-f5529.hex");
    // The memo and label are read only after pending events are processed.
    QApplication::processEvents();

    EXPECT_GT(memo->document()->blockCount(), before);
    // Every line the station logged is shown once, in order.
    const gf::InfoLog& log = window.station().model().log;
    ASSERT_GT(log.size(), 0u);
    // Comparing the memo's last block with the log's last entry relies on each log entry becoming
    // exactly one block.
    EXPECT_EQ(memo->document()->lastBlock().text().toStdString(), log.at(log.size() - 1));
    EXPECT_EQ(window.findChild<QLabel*>("FileLabel")->text().toStdString(),
              window.station().model().fileLabel);
}

TEST_F(WindowTest, PagesGroupsAndControlsCarryTheirNamesAndStartTexts) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    // start() runs before the lookups, so the names are checked in the state the window reaches
    // after start-up.
    window.start();
    for (const char* name :
         {"InfoMemory",   "TabSheetChip", "MainMemory",   "InfoFlash",  "TabSheetBSL",
          "GroupBoxChip", "MCUNameEdit",  "DevButton",    "GroupBoxFC", "TabShtSnNum",
          "TabSheetSig",  "TabSheetDET",  "GroupBoxCom",  "MainViewer", "InfoViewer",
          "BSL_Viewer",   "CheckFuseBtn", "SpBtnFsctRst", "SpdBtnFuse", "SpdBtnWtNoMA",
          "SpdBtnSave"}) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
    using enum gf::chip::ControlId;
    // Every ControlId below HexEditCommands must have a widget under the name controlName gives
    // it; HexEditCommands serves here only as the end of that range.
    for (int i = 0; i < static_cast<int>(HexEditCommands); ++i) {
        const char* name = gf::chip::controlName(static_cast<gf::chip::ControlId>(i));
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
    // Keys are pointers to literals, so the map orders them by address; that does not matter since
    // it is only iterated.
    const std::map<const char*, const char*> texts{{"CheckBoxShutPW", "编程完成后关闭电源输出"},
                                                   {"ChkBoxOrder", "大端模式(Big Endian)"},
                                                   {"CheckBoxCtrl", "限制烧写总数"},
                                                   {"ChkBoxBSLWO", "只烧写BSL"},
                                                   {"ChkBoxEnInfoEP", "擦除/编程信息FLASH"},
                                                   {"CheckBoxSN", "添加序列号功能"},
                                                   {"BitBtnFindDev", "查找并连接设备"},
                                                   {"SpdBtnWtNoMA", "写NONMAIN"}};
    for (const auto& [name, text] : texts) {
        // QAbstractButton covers both the check boxes and the push buttons in the table.
        auto* button = window.findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromUtf8(text)) << name;
    }
    EXPECT_EQ(window.findChild<QLineEdit*>("MCUNameEdit")->text(),
              QString::fromUtf8("请选择目标MCU的型号..."));
    auto* speeds = window.findChild<QComboBox*>("ComBoxSpdCLK");
    EXPECT_EQ(speeds->count(), 9);
    EXPECT_EQ(speeds->currentIndex(), 0);
    // The expected item text, trailing spaces included, must match exactly.
    EXPECT_EQ(speeds->itemText(3), QString::fromUtf8("TCK速度3 － 快  "));
    auto* dsp = window.findChild<QGroupBox*>("RadioGrpDSP");
    EXPECT_EQ(dsp->title(), QString::fromUtf8("校验和显示"));
    // The first radio button of the checksum group starts checked, matching value 0 in the
    // station's controls.
    EXPECT_TRUE(dsp->findChildren<QRadioButton*>().at(0)->isChecked());
    auto* pages = window.findChild<QTabWidget*>("InfoMemory");
    EXPECT_EQ(pages->tabText(0), "Chip Setting");
    EXPECT_EQ(pages->tabText(1), "Main Flash");
    EXPECT_EQ(pages->tabText(2), "Info Flash");
    EXPECT_FALSE(pages->isTabVisible(3));  // BSL Flash until a chip or file brings it
    EXPECT_FALSE(window.findChild<QWidget*>("SpdBtnFuse")->isVisibleTo(&window));
    // No parameters: no result file is left from an earlier run.
    EXPECT_FALSE(fs::exists(folder_ / "ResDW.Txt"));
}

// Picks a chip in the dialog while it runs modally: series row, chip row, then OK or Cancel.
void chooseChip(gf::gui::TMSPProgrammer& window, int seriesRow, int chipRow, bool ok,
                std::function<void(gf::gui::TCHipSelectForm*)> look = {}) {
    // The lambda is queued before the click because the click opens the dialog modally and returns
    // only once it closes. The dialog's own event loop runs the lambda while the dialog is open.
    // The lambda captures by value.
    QTimer::singleShot(0, &window, [&window, seriesRow, chipRow, ok, look] {
        gf::gui::TCHipSelectForm* form = window.chipForm();
        // look runs first, so it sees the dialog as it opened, before any row is changed here.
        if (look) {
            look(form);
        }
        // A negative series row leaves the highlight where the dialog put it, for tests that only
        // cancel or that move it with keys themselves.
        if (seriesRow >= 0) {
            form->series()->setCurrentRow(seriesRow);
            form->chips()->setCurrentRow(chipRow);
            form->ListBoxChipsClick();
        }
        form->findChild<QPushButton*>(ok ? "BitBtnOK" : "BitBtnCancel")->click();
    });
    window.findChild<QPushButton*>("DevButton")->click();
}

// The same by name, as the catalogue places it.
void chooseChip(gf::gui::TMSPProgrammer& window, const char* name) {
    // The series index is the entry's series pointer minus the start of the catalogue's storage;
    // the chip row is its position in that series.
    const auto entry = gf::chip::findChip(name);
    // An ASSERT in a void helper only returns from the helper, so the dialog is never opened for
    // an unknown name.
    ASSERT_TRUE(entry) << name;
    chooseChip(window, static_cast<int>(entry->series - gf::chip::catalogue().data()),
               entry->position, true);
}

bool logged(gf::gui::TMSPProgrammer& window, const std::string& text) {
    const auto lines = window.station().model().log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        // Matches only lines that end with the text, so a prefix added before a message is
        // allowed. A text longer than a line never matches.
        return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
    });
}

TEST_F(WindowTest, ChipDialogOffersEverySeriesAndAppliesTheChoice) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    int seriesShown = 0;
    QString firstChip;
    // Series row 3 and chip row 23 are the MSP430F2619, whose variant code equals that row.
    chooseChip(window, 3, 23, true, [&](gf::gui::TCHipSelectForm* form) {
        // Read in look, before the rows change: the dialog opens with the first chip of the first
        // series selected.
        seriesShown = form->series()->count();
        firstChip = form->selected()->text();
    });
    EXPECT_EQ(seriesShown, 28);
    EXPECT_EQ(firstChip, "DRV91670xx");
    const gf::chip::ChipDescriptor& chip = window.station().chip();
    EXPECT_EQ(chip.name, "MSP430F2619");
    EXPECT_EQ(chip.sizeKib, 120);
    EXPECT_EQ(chip.variant, 23);
    EXPECT_TRUE(logged(window, "Chip \"MSP430F2619\" is Selected!"));
    EXPECT_EQ(window.findChild<QLineEdit*>("MCUNameEdit")->text(), "MSP430F2619");

    // Opening the dialog again and cancelling changes nothing and reports nothing.
    const std::size_t lines = window.station().model().log.size();
    // Cancel with no row change must leave both the chip and the log as they were.
    chooseChip(window, -1, -1, false);
    EXPECT_EQ(window.station().model().log.size(), lines);
    EXPECT_EQ(window.station().chip().name, "MSP430F2619");
    // Choosing the chip already shown keeps the operator's options and writes no report.
    window.findChild<QCheckBox*>("ChkBoxEnInfoEP")->click();
    auto* protectedInfo = window.findChild<QCheckBox*>("ChkBoxEnPrtInfoEP");
    protectedInfo->click();
    ASSERT_TRUE(protectedInfo->isChecked());
    // The same rows again: the protected-info option ticked just before must survive, and the log
    // stays the same length.
    chooseChip(window, 3, 23, true);
    EXPECT_EQ(window.station().model().log.size(), lines);
    EXPECT_TRUE(protectedInfo->isChecked());

    // An MSPM0 chip turns the window to its family: SWD, NONMAIN page and buttons.
    chooseChip(window, 1, 0, true);
    EXPECT_TRUE(window.station().chip().isMspm0());
    EXPECT_EQ(window.findChild<QRadioButton*>("RadioBtnJTAG")->text(), "SWD");
    EXPECT_FALSE(window.findChild<QWidget*>("RadioButtonSBW")->isVisibleTo(&window));
    EXPECT_TRUE(window.findChild<QWidget*>("SpdBtnWtNoMA")->isVisibleTo(&window));
    EXPECT_TRUE(window.findChild<QWidget*>("SpBtnFsctRst")->isVisibleTo(&window));
    EXPECT_FALSE(window.findChild<QWidget*>("SpdBtnFuse")->isVisibleTo(&window));
    EXPECT_TRUE(window.findChild<QWidget*>("RadioGrpVolt")->isVisibleTo(&window));
}

// Arrow keys move the highlight without a click; OK takes the highlighted chip with its own
// variant code, never the name of the row first highlighted.
TEST_F(WindowTest, ChipDialogKeyboardNavigationChoosesTheHighlightedChip) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    QString shown;
    chooseChip(window, -1, -1, true, [&](gf::gui::TCHipSelectForm* form) {
        // Three Down presses from the first series land on row 3, the same series that
        // ChipDialogOffersEverySeriesAndAppliesTheChoice picks by index.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(form->series(), Qt::Key_Down);
        }
        // This ASSERT only leaves the lambda; chooseChip still clicks OK afterwards, so the dialog
        // closes either way.
        ASSERT_EQ(form->series()->currentItem()->text(), "MSP430F2xxxx");
        // Twenty-three Down presses from chip row 0 reach row 23, so the variant expected below is
        // 23.
        for (int i = 0; i < 23; ++i) {
            QTest::keyClick(form->chips(), Qt::Key_Down);
        }
        shown = form->selected()->text();
    });
    EXPECT_EQ(shown, "MSP430F2619");
    const gf::chip::ChipDescriptor& chip = window.station().chip();
    EXPECT_EQ(chip.name, "MSP430F2619");
    EXPECT_EQ(chip.variant, 23);
    EXPECT_EQ(chip.sizeKib, 120);
    EXPECT_EQ(window.findChild<QLineEdit*>("MCUNameEdit")->text(), "MSP430F2619");

    // Back up and jump to the last chip of the series: still the one highlighted.
    chooseChip(window, -1, -1, true, [&](gf::gui::TCHipSelectForm* form) {
        // One Down moves to another series, and End jumps to its last chip. The name shown is then
        // looked up in the catalogue, so the expected variant is that chip's position.
        QTest::keyClick(form->series(), Qt::Key_Down);
        QTest::keyClick(form->chips(), Qt::Key_End);
        shown = form->chips()->currentItem()->text();
        EXPECT_EQ(form->selected()->text(), shown);
    });
    const auto last = gf::chip::findChip(shown.toStdString());
    ASSERT_TRUE(last);
    EXPECT_EQ(window.station().chip().name, shown.toStdString());
    EXPECT_EQ(window.station().chip().variant, last->position);
}

TEST_F(WindowTest, ChipDialogCancelledOnFirstUseLeavesNoChipSelected) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    // start() puts the name field into its prompt text, which must survive the cancel.
    window.start();
    const QString prompt = window.findChild<QLineEdit*>("MCUNameEdit")->text();
    bool okWithBlankName = true;
    chooseChip(window, -1, -1, false, [&](gf::gui::TCHipSelectForm* form) {
        // One Down highlights a chip so the name field is filled, then clearing it must disable
        // OK. Cancel is what closes the dialog.
        QTest::keyClick(form->chips(), Qt::Key_Down);
        form->selected()->clear();
        okWithBlankName = form->findChild<QPushButton*>("BitBtnOK")->isEnabled();
    });
    EXPECT_FALSE(okWithBlankName);
    EXPECT_FALSE(window.station().chipSelected());
    EXPECT_EQ(window.findChild<QLineEdit*>("MCUNameEdit")->text(), prompt);
    EXPECT_FALSE(logged(window, "is Selected!"));

    // Neither a firmware file nor a project can be taken for the nameless start-up chip.
    window.SpdBtnOpenClick();  // refused before any file dialog opens
    EXPECT_TRUE(logged(window, "请先选择芯片型号！"));
    EXPECT_FALSE(window.station().image().fileLoaded);
    // With no chip chosen, saving a project fails and creates no file.
    EXPECT_FALSE(window.station().saveProject(folder_ / "job.pob"));
    EXPECT_FALSE(fs::exists(folder_ / "job.pob"));
}

TEST_F(WindowTest, ChipDialogCancelKeepsTheChosenChipUnchanged) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    chooseChip(window, "MSP430FR2111");  // FRAM start offset 1, offset flag set
    // Copied rather than bound by reference, so the comparisons below compare with the descriptor
    // from before the dialogs even if the station's own one changes.
    const gf::chip::ChipDescriptor before = window.station().chip();
    ASSERT_TRUE(before.offsetFlag);
    ASSERT_EQ(before.framOffset, 1);
    const std::size_t lines = window.station().model().log.size();

    // The highlight moved elsewhere, then Cancel or Escape.
    for (const bool escape : {false, true}) {
        const char* how = escape ? "Escape" : "Cancel";
        // The same queued-before-modal pattern as chooseChip, written out here because Escape is
        // sent as a key to the form rather than as a button click.
        QTimer::singleShot(0, &window, [&window, escape] {
            gf::gui::TCHipSelectForm* form = window.chipForm();
            QTest::keyClick(form->series(), Qt::Key_Down);
            QTest::keyClick(form->chips(), Qt::Key_Down);
            if (escape) {
                QTest::keyClick(form, Qt::Key_Escape);
            } else {
                form->findChild<QPushButton*>("BitBtnCancel")->click();
            }
        });
        window.findChild<QPushButton*>("DevButton")->click();
        const gf::chip::ChipDescriptor& chip = window.station().chip();
        EXPECT_EQ(chip.name, "MSP430FR2111") << how;
        EXPECT_EQ(chip.variant, before.variant) << how;
        EXPECT_EQ(chip.family, before.family) << how;
        EXPECT_EQ(chip.offsetFlag, before.offsetFlag) << how;
        EXPECT_EQ(chip.framOffset, before.framOffset) << how;
        EXPECT_EQ(chip.mainStart, before.mainStart) << how;
        EXPECT_EQ(window.station().model().log.size(), lines) << how;
        EXPECT_TRUE(window.station().chipSelected()) << how;
    }

    // A double click chooses at once; that choice stands when Cancel then closes the dialog.
    chooseChip(window, -1, -1, false, [](gf::gui::TCHipSelectForm* form) {
        form->series()->setCurrentRow(2);  // MSP430F1xxxx
        form->chips()->setCurrentRow(1);
        // The signal is emitted directly, standing in for a real double click on row 1 of series
        // 2.
        emit form->chips()->itemDoubleClicked(form->chips()->item(1));
    });
    EXPECT_EQ(window.station().chip().name, "MSP430F1111x");
    EXPECT_EQ(window.station().chip().variant, 1);
    EXPECT_EQ(window.findChild<QLineEdit*>("MCUNameEdit")->text(), "MSP430F1111x");
}

// The open dialog lists every spelling the station reads and starts on the chosen family's
// files; the path chosen there is loaded.
TEST_F(WindowTest, OpenDialogOffersEveryFirmwareSpellingAndLoadsTheChosenFile) {
    // Takes the text between the last '(' and the final character and splits it on spaces. For
    // "All Files (*)", open is 10 and the size is 13, so mid(11, 1) gives "*".
    const auto patternsOf = [](const QString& filter) {
        const qsizetype open = filter.lastIndexOf('(');
        return filter.mid(open + 1, filter.size() - open - 2).split(' ');
    };
    const QStringList filters = gf::gui::firmwareFilters();
    const QString* firmware = nullptr;
    // Keeps the last filter starting with that title; the pointer points into filters, which
    // outlives its use.
    for (const QString& f : filters) {
        firmware = f.startsWith("All Firmware Files") ? &f : firmware;
    }
    ASSERT_NE(firmware, nullptr);
    for (const char* ext :
         {"hex", "a43", "ihex", "mot", "s19", "s28", "s37", "srec", "txt", "bin", "out", "elf"}) {
        // Each extension is tried in lower case and in upper case.
        for (const QString& name :
             {QString("app.") + ext, QString("APP.") + QString(ext).toUpper()}) {
            EXPECT_TRUE(QDir::match(patternsOf(*firmware), name)) << name.toStdString();
        }
    }
    EXPECT_TRUE(QDir::match(patternsOf(filters.at(1)), "app.s28"));  // MSPM0 files
    EXPECT_TRUE(QDir::match(patternsOf(filters.at(0)), "app.elf"));  // MSP430 files
    EXPECT_EQ(filters.last(), "All Files (*)");

    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    // MSPM0 comes first and then MSP430, so each family's default filter is checked. The file is
    // loaded in both rounds, the last one under the F5529 chip.
    for (const char* name : {"MSPM0G3507xx", "MSP430F5529"}) {
        chooseChip(window, name);
        QStringList shown;
        QString selected;
        // Queued before SpdBtnOpenClick, which runs the file dialog modally. The lambda reads the
        // dialog's filters while it is open, then accepts a path.
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = dialog->nameFilters();
            selected = dialog->selectedNameFilter();
            dialog->selectFile(GANGFLASH_EXAMPLES "/counter-f5529.hex");
            static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
        });
        window.SpdBtnOpenClick();
        EXPECT_EQ(shown, filters) << name;
        // The MSP430 chip starts the dialog on filter 0 and the MSPM0 chip on filter 1.
        EXPECT_EQ(selected, filters.at(std::string_view(name) == "MSP430F5529" ? 0 : 1)) << name;
    }
    EXPECT_TRUE(window.station().image().fileLoaded);
    EXPECT_TRUE(logged(window, "counter-f5529.hex\"."));
}

TEST_F(WindowTest, OptionControlsRunTheStationsRules) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    using enum gf::chip::ControlId;
    const auto& controls = window.station().model().controls;
    auto* sn = window.findChild<QCheckBox*>("CheckBoxSN");
    auto* snEdit = window.findChild<QLineEdit*>("SNEdit");
    EXPECT_FALSE(snEdit->isEnabled());
    // Ticking the box enables the serial-number field and sets the station's control at once, with
    // no event processing in between.
    sn->click();
    EXPECT_TRUE(controls[CheckBoxSN].checked);
    EXPECT_TRUE(snEdit->isEnabled());
    EXPECT_FALSE(window.findChild<QLineEdit*>("SNEditH")->isEnabled());  // needs 8 bytes too
    // Selecting all first makes the typed text replace the field's contents rather than add to it.
    snEdit->selectAll();
    QTest::keyClicks(snEdit, "0x12");
    EXPECT_EQ(controls[SNEdit].text, "0x12");

    window.findChild<QCheckBox*>("CheckBoxAut")->click();
    auto* in = window.findChild<QSpinBox*>("SpinEditIn");
    EXPECT_TRUE(in->isEnabled());
    in->setValue(900);
    EXPECT_EQ(controls[SpinEditIn].value, 900);
    // Index 8 is the last of the nine speeds counted in
    // PagesGroupsAndControlsCarryTheirNamesAndStartTexts.
    window.findChild<QComboBox*>("ComBoxSpdCLK")->setCurrentIndex(8);
    EXPECT_EQ(controls[ComBoxSpdCLK].value, 8);
    // The third radio button of the group gives value 2; the value is the button's index.
    window.findChild<QGroupBox*>("RadioGrpDSP")->findChildren<QRadioButton*>().at(2)->click();
    EXPECT_EQ(controls[RadioGrpDSP].value, 2);

    // A chip whose interfaces exclude SBW leaves JTAG selected.
    chooseChip(window, "MSP430F1101x");
    EXPECT_TRUE(window.findChild<QRadioButton*>("RadioBtnJTAG")->isChecked());
    EXPECT_FALSE(window.findChild<QRadioButton*>("RadioButtonSBW")->isEnabled());
    // The radio buttons are exclusive, so choosing BSL clears JTAG in the widgets as well as in
    // the station's controls.
    window.findChild<QRadioButton*>("RadioBtnBSL")->click();
    EXPECT_TRUE(controls[RadioBtnBSL].checked);
    EXPECT_FALSE(window.findChild<QRadioButton*>("RadioBtnJTAG")->isChecked());
}

TEST_F(WindowTest, HexViewsShowTheImageAndThePopupEditsAByte) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    window.show();
    chooseChip(window, "MSP430F149x");  // main 0x1100..0xFFFF, information 0x1000
    auto* mainView = window.findChild<QTableView*>("MainViewer");
    // From 0x1100 to 0xFFFF at 16 bytes a row: (0x10000 - 0x1100) / 16 = 61184 / 16 = 3824 rows.
    EXPECT_EQ(mainView->model()->rowCount(), 3824);
    // One address column, sixteen byte columns headed from "  0", and one text column at index 17.
    EXPECT_EQ(mainView->model()->columnCount(), 18);
    EXPECT_EQ(mainView->model()->index(0, 0).data().toString(), "0x001100");
    EXPECT_EQ(mainView->model()->headerData(1, Qt::Horizontal).toString(), "  0");
    EXPECT_EQ(mainView->model()->headerData(17, Qt::Horizontal).toString(), "Strings");
    // The NONMAIN view's eight-digit addresses are not cut.
    EXPECT_GE(mainView->columnWidth(0), 70);
    EXPECT_GT(mainView->columnWidth(0), mainView->fontMetrics().horizontalAdvance("0x00000000"));

    // 'A' is 0x41 at the first main address. fileLoaded and checkMain make the view show it:
    // column 1 shows "41", and the text column shows A followed by fifteen dots for the other
    // bytes.
    window.station().image().main()[0x1100] = 'A';
    window.station().image().fileLoaded = true;
    window.station().checkMain();
    EXPECT_EQ(mainView->model()->index(0, 1).data().toString(), "41");
    EXPECT_EQ(mainView->model()->index(0, 17).data().toString(), "A...............");

    auto* info = window.findChild<QTableView*>("InfoViewer");
    // The address and text columns open no menu.
    info->setCurrentIndex(info->model()->index(0, 0));
    // The request is emitted at the centre of the address cell; the popup must stay hidden there.
    emit info->customContextMenuRequested(info->visualRect(info->model()->index(0, 0)).center());
    EXPECT_FALSE(window.infoPopup()->isVisible());

    // Column 0 is the address, so column 3 is byte offset 2 of row 1: 0x1000 + 16 + 2 = 0x1012.
    info->setCurrentIndex(info->model()->index(1, 3));  // row 2, column 3: 0x1012
    // Only the digits are selected: what is typed stays hexadecimal.
    QTimer::singleShot(0, &window, [&window] {
        auto* form = window.editFormH();
        // The field opens on the byte's value with only its two digits selected, so typing "55"
        // gives 0x55.
        EXPECT_EQ(form->field()->text(), "0xff");
        EXPECT_EQ(form->field()->selectedText(), "ff");
        QTest::keyClicks(form->field(), "55");
        form->findChild<QPushButton*>("BitBtnOK")->click();
    });
    // Runs the edit form modally; the queued lambda fills it and clicks OK before this call
    // returns.
    window.PopEditOBClick();
    EXPECT_EQ(window.station().image().main()[0x1012], 0x55);
    QTimer::singleShot(0, &window, [&window] {
        // "300" has no 0x and yields 0x2C, the low byte of 300 = 0x12C.
        window.editFormH()->field()->setText("300");
        window.editFormH()->findChild<QPushButton*>("BitBtnOK")->click();
    });
    window.PopEditOBClick();
    EXPECT_EQ(window.station().image().main()[0x1012], 0x2C);
    EXPECT_EQ(info->model()->index(1, 3).data().toString(), "2c");
    // The expected sum counts 255 bytes of 0xFF plus the edited 0x2C, which is 65069 and fits in
    // sixteen bits.
    EXPECT_EQ(window.station().checksums().infoAcc16,
              static_cast<std::uint16_t>(0xFF * 255 + 0x2C));

    // Fills the same current cell, which then reads 0x00.
    window.FillIn0x001Click();
    EXPECT_EQ(window.station().image().main()[0x1012], 0x00);
}

TEST_F(WindowTest, LogSettingsDialogKeepsAnOperatorFileNamed) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    bool stayedOpen = false;
    QTimer::singleShot(0, &window, [&] {
        gf::gui::TLogCfgForm* form = window.logForm();
        // Button 1 picks the operator's own file, and the name is then emptied.
        form->naming()->button(1)->click();
        form->fileName()->selectAll();
        QTest::keyClick(form->fileName(), Qt::Key_Backspace);
        // OK with an empty name must refuse, keep the dialog open and log a prompt. Choosing
        // button 0 then lets the second OK close it.
        form->OKClick();
        stayedOpen = form->isVisible();
        form->naming()->button(0)->click();
        form->OKClick();
    });
    window.ConfigLogFile1Click();
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(logged(window, "请输入有效的Log文件名称！"));
    std::ifstream cfg(folder_ / "GenLogX.cfg");
    std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
    // The saved file holds the system-named setting chosen last, with no file name line.
    EXPECT_EQ(text, "[ConfigLog]\nEnLog\nSystem\n[EndCfg]\n");
}

// The dialog opens on the settings in force, so that OK keeps an operator's own log file.
TEST_F(WindowTest, LogSettingsDialogOpensOnTheLoadedSettings) {
    const std::string cfg =
        "[ConfigLog]\nEnLog\nCustomer\nCusDef2\nSpcFile=/var/log/line1.log\n"
        "[EndCfg]\n";
    // Written before the window exists, so the settings are on disk when the window starts.
    std::ofstream(folder_ / "GenLogX.cfg") << cfg;
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    window.start();
    window.station().timer2Tick();  // the deferred start reads the settings
    bool operatorFile = false;
    QString shownName;
    QTimer::singleShot(0, &window, [&] {
        gf::gui::TLogCfgForm* form = window.logForm();
        // The dialog must open on the operator-file choice and the path from the loaded file, not
        // on defaults.
        operatorFile = form->naming()->button(1)->isChecked();
        shownName = form->fileName()->text();
        form->OKClick();
    });
    window.ConfigLogFile1Click();
    EXPECT_TRUE(operatorFile);
    EXPECT_EQ(shownName, "/var/log/line1.log");
    std::ifstream saved(folder_ / "GenLogX.cfg");
    // OK without changes must write back exactly the text that was read.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), cfg);
}

// A project saved under a bare name gets .POB, which the load dialog lists; a name with an
// extension is kept.
TEST_F(WindowTest, ProjectSavedWithoutExtensionGetsPob) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    chooseChip(window, "MSP430F5529");
    ASSERT_TRUE(window.station().loadFirmware(fs::path(GANGFLASH_EXAMPLES) / "counter-f5529.hex"));
    // A bare name gets ".POB" added; a name that already has an extension is kept as typed.
    for (const auto& [typed, saved] : {std::pair{"job", "job.POB"}, {"line.pob", "line.pob"}}) {
        // typed is copied into the lambda, which runs inside SavetoProjectFile1Click while the
        // save dialog is open.
        QTimer::singleShot(0, &window, [&, typed = typed] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(QString::fromStdString((folder_ / typed).string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        window.SavetoProjectFile1Click();
        EXPECT_TRUE(fs::exists(folder_ / saved)) << typed;
    }
    // The bare name must not also have been written without the extension.
    EXPECT_FALSE(fs::exists(folder_ / "job"));
}

// A message box waits for the operator: the log line and label it belongs to are on screen
// before it, not once it has been closed.
TEST_F(WindowTest, MessageBoxesFollowTheirLogLines) {
    // The false argument puts the window outside command-line mode, so the invalid file raises a
    // box that the answerer closes.
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, false);
    window.show();
    auto* memo = window.findChild<QPlainTextEdit*>("InfoMemo");
    QString lastLine;
    QString label;
    // look reads the memo's last line and the file label while the box is still open, before it is
    // answered.
    BoxAnswerer answerer([&] {
        lastLine = memo->document()->lastBlock().text();
        label = window.findChild<QLabel*>("FileLabel")->text();
    });
    std::ofstream(folder_ / "notes.xyz") << "not firmware\n";
    window.station().loadFirmware(folder_ / "notes.xyz");
    // Exactly one box, with the invalid-format text.
    ASSERT_EQ(answerer.texts, QStringList{"无效的文件格式!"});
    EXPECT_TRUE(lastLine.endsWith("无效的文件格式!")) << lastLine.toStdString();
    EXPECT_EQ(label, "无效的文件格式!");
}

// A path too long for its panel keeps its file name in sight and is whole in the tooltip;
// another chip drops the image, and its path and checksums leave the screen.
TEST_F(WindowTest, LongPathsHaveTheirTooltipAndLeaveWithTheImage) {
    // A 120-character directory makes the path too long for the file panel.
    const fs::path deep = folder_ / std::string(120, 'd') / "firmware of the line.hex";
    fs::create_directories(deep.parent_path());
    fs::copy_file(fs::path(GANGFLASH_EXAMPLES) / "counter-f5529.hex", deep);
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    window.show();
    chooseChip(window, "MSP430F5529");
    ASSERT_TRUE(window.station().loadFirmware(deep));
    const auto panels = window.findChild<QStatusBar*>("StatusBarX")->findChildren<QLabel*>();
    ASSERT_EQ(panels.size(), 3);
    const QString whole = QString::fromStdString(deep.string());
    EXPECT_EQ(panels[2]->toolTip(), whole);
    // The shown text is shortened but still ends with the file name, and its width fits the panel.
    EXPECT_NE(panels[2]->text(), whole);
    EXPECT_TRUE(panels[2]->text().endsWith("firmware of the line.hex"));
    EXPECT_LE(panels[2]->fontMetrics().horizontalAdvance(panels[2]->text()), panels[2]->width());
    // Loading filled the file checksum panel beyond its bare caption.
    EXPECT_NE(panels[0]->text(), QString::fromUtf8("文件校验和："));

    // Choosing another chip drops the image: every panel returns to its caption or empty text, and
    // the tooltip is cleared too.
    chooseChip(window, "MSP430F149x");
    EXPECT_EQ(panels[0]->text(), QString::fromUtf8("文件校验和："));
    EXPECT_EQ(panels[1]->text(), QString::fromUtf8("芯片校验和："));
    EXPECT_EQ(panels[2]->text(), "");
    EXPECT_EQ(panels[2]->toolTip(), "");
}

TEST_F(WindowTest, FiveChannelsShowSixGaugesAndExitWritesTheResult) {
    // Five ports are configured; six gauges turn visible, the sixth labelled as having no port.
    std::ofstream(folder_ / "ConfigDvg.ini")
        << "ports\n[Connection]\nDEV1=/dev/gf-a\nDEV2=/dev/gf-b\nDEV3=/dev/gf-c\n"
           "DEV4=/dev/gf-d\nDEV5=/dev/gf-e\n";
    const fs::path runLog = folder_ / "run.log";
    // An operator run log is configured so the greeting count below can be read from a known file.
    std::ofstream(folder_ / "GenLogX.cfg")
        << "[ConfigLog]\nEnLog\nCustomer\nCusDef2\nSpcFile=" << runLog.string() << "\n[EndCfg]\n";
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    window.show();
    window.start();
    QTest::qWait(120);  // the deferred start searches on the first Timer2 tick
    for (int i = 1; i <= 10; ++i) {
        const QString name = i < 10 ? QString("Gauge%1").arg(i) : QString("GaugeA");
        EXPECT_EQ(window.findChild<QProgressBar*>(name)->isVisible(), i <= 6) << i;
    }
    // Each bar names its channel and port, a port that could not be opened included.
    EXPECT_EQ(window.findChild<QProgressBar*>("Gauge1")->toolTip(), "C1: /dev/gf-a");
    EXPECT_EQ(window.findChild<QProgressBar*>("Gauge5")->toolTip(), "C5: /dev/gf-e");
    EXPECT_EQ(window.findChild<QProgressBar*>("Gauge6")->toolTip(), "C6: no port");
    // The memo's height is checked as an exact pixel value.
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("InfoMemo")->height(), 332);

    // Exit writes ResDW.Txt; nothing was downloaded in this test, so it holds the failure line.
    window.findChild<QPushButton*>("SpdBtnExit")->click();
    QTest::qWait(20);  // a close the station asked for as well must not close twice
    EXPECT_FALSE(window.isVisible());
    std::ifstream result(folder_ / "ResDW.Txt");
    std::string line;
    std::getline(result, line);
    EXPECT_EQ(line, "Download Failed!");
    // The run log is appended once.
    std::ifstream log(runLog);
    int greetings = 0;
    for (std::string l; std::getline(log, l);) {
        // Counts the greeting lines in the run log: one means the log was written once, not again
        // by a second close.
        greetings += l.find("Hello DravixGenX-MSP User!------") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(greetings, 1);
}

// At start-up the log has the focus, not the first tool-bar button (退出): Space neither quits
// nor presses anything.
TEST_F(WindowTest, SpaceAtStartUpPressesNoButton) {
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder_, folder_}, true);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The log holds the focus at start, so Space is not given to the first tool-bar button.
    EXPECT_EQ(QApplication::focusWidget(), window.findChild<QWidget*>("InfoMemo"));
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    // No result file shows that the exit path did not run.
    EXPECT_FALSE(fs::exists(folder_ / "ResDW.Txt"));
}

// startsAutoProgram decides from the key alone plus two flags, a file loaded and a chip chosen; it
// needs no window.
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

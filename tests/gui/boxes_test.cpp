// The real window driving gangflash-sim boxes over pseudo-terminals: the chip dialog, a
// download and an auto program through the tool bar, and a batch run of the program itself.
// With GANGFLASH_SCREENSHOT set, the window after the auto program is saved to that file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "boxanswerer.h"
#include "chip/catalogue.h"
#include "sim_process.h"
#include "tmspprogrammer.h"

namespace {

namespace fs = std::filesystem;
using gf::gui::TMSPProgrammer;

fs::path configFolder(const SimProcess& sim) {
    return QFileInfo(sim.configFile()).path().toStdString();
}

// Picks a chip in the dialog the way an operator does: series, chip, OK.
void chooseInDialog(TMSPProgrammer& window, const char* chipName) {
    QTimer::singleShot(0, &window, [&window, chipName] {
        gf::gui::TCHipSelectForm* form = window.chipForm();
        const auto entry = gf::chip::findChip(chipName);
        ASSERT_TRUE(entry);
        const auto all = gf::chip::catalogue();
        form->series()->setCurrentRow(static_cast<int>(entry->series - all.data()));
        form->chips()->setCurrentRow(entry->position);
        form->ListBoxChipsClick();
        form->findChild<QPushButton*>("BitBtnOK")->click();
    });
    window.findChild<QPushButton*>("DevButton")->click();
}

bool allIdle(TMSPProgrammer& w) {
    for (int ch = 0; ch < 10; ++ch) {
        if (w.station().channels()[ch].busy) {
            return false;
        }
    }
    return true;
}

bool loggedSince(TMSPProgrammer& w, std::size_t from, const std::string& text) {
    const gf::InfoLog& log = w.station().model().log;
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log.at(i).find(text) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Brings every tab page that holds `w` to the front.
void showPagesOf(QWidget* w) {
    for (QWidget* page = w; page->parentWidget() != nullptr; page = page->parentWidget()) {
        QWidget* stack = page->parentWidget();
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
            tabs != nullptr && tabs->indexOf(page) >= 0) {
            tabs->setCurrentWidget(page);
        }
    }
}

// A window found its boxes, with a chip chosen and its example image loaded.
void readyWithImage(TMSPProgrammer& window, int boxes, const char* chipName) {
    window.show();
    window.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.station().channels().foundCount() == boxes; }, 10000));
    chooseInDialog(window, chipName);
    ASSERT_TRUE(window.station().loadFirmware(GANGFLASH_EXAMPLES "/counter-f5529.hex"));
    // The offscreen platform does not hand the activation back when a dialog closes.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Space and Enter start the auto program where the window means them (the window itself, the
// log, the main view), never from an input field. A tool-bar button takes no focus, so the key
// after a click starts the auto program, not that button's command again.
TEST(WindowWithBoxes, StartKeysWorkOnlyWhereTheWindowMeansThem) {
    SimProcess sim(2);
    QTemporaryDir program;
    TMSPProgrammer window(gf::StationSetup{program.path().toStdString(), configFolder(sim)}, true);
    readyWithImage(window, 2, "MSP430F5529");
    window.findChild<QCheckBox*>("CheckBoxSN")->click();  // the serial number fields open

    auto* blankCheck = window.findChild<QPushButton*>("SpdBtnBlankChk");
    QTest::mouseClick(blankCheck, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allIdle(window); }, 20000));
    EXPECT_FALSE(blankCheck->hasFocus());
    for (auto* button : window.findChild<QWidget*>("Panel1")->findChildren<QPushButton*>()) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
    }

    const struct {
        const char* where;
        QWidget* focus;  // nothing: the window itself
        Qt::Key key;
        bool starts;
    } cases[] = {
        {"the log", window.findChild<QWidget*>("InfoMemo"), Qt::Key_Space, true},
        {"the main view", window.findChild<QWidget*>("MainViewer"), Qt::Key_Return, true},
        {"the window", nullptr, Qt::Key_Enter, true},
        {"a spin box", window.findChild<QSpinBox*>("SpinEditPowOn"), Qt::Key_Return, false},
        {"a line edit", window.findChild<QLineEdit*>("SNEdit"), Qt::Key_Enter, false},
        {"a combo box", window.findChild<QComboBox*>("ComboBoxCOM"), Qt::Key_Return, false},
        {"a check box", window.findChild<QCheckBox*>("CheckBoxSN"), Qt::Key_Return, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.focus != nullptr) {
            showPagesOf(c.focus);
            c.focus->setFocus();
            ASSERT_TRUE(c.focus->hasFocus());
        } else if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        const std::size_t from = window.station().model().log.size();
        QTest::keyClick(window.windowHandle(), c.key);
        EXPECT_EQ(loggedSince(window, from, "C1: 执行芯片擦除......"), c.starts);
        ASSERT_TRUE(QTest::qWaitFor([&] { return allIdle(window); }, 30000));
    }
    EXPECT_TRUE(window.isVisible());
}

// Outside command-line mode the commands that cannot be undone ask first, naming how many
// chips they reach; Abort sends nothing, OK runs the command. A chip change then clears the
// gauges of that run from the screen.
TEST(WindowWithBoxes, IrreversibleCommandsAskFirst) {
    SimProcess sim(2);
    QTemporaryDir program;
    BoxAnswerer answerer;
    TMSPProgrammer window(gf::StationSetup{program.path().toStdString(), configFolder(sim)}, false);
    readyWithImage(window, 2, "MSP430F5529");
    const gf::InfoLog& log = window.station().model().log;

    answerer.ok = false;
    answerer.texts.clear();
    std::size_t from = log.size();
    window.findChild<QPushButton*>("SpdBtnFuse")->click();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].startsWith("Blow the fuse of 2 chips?"))
        << answerer.texts[0].toStdString();
    EXPECT_FALSE(loggedSince(window, from, "写芯片Lock Bits数据"));
    EXPECT_TRUE(allIdle(window));

    chooseInDialog(window, "MSPM0G3507xx");
    answerer.texts.clear();
    from = log.size();
    auto* reset = window.findChild<QPushButton*>("SpBtnFsctRst");
    reset->click();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].startsWith("Reset 2 chips to the factory state?"))
        << answerer.texts[0].toStdString();
    EXPECT_FALSE(loggedSince(window, from, "Handle Chip RSSD-Factory Reset"));

    answerer.ok = true;
    reset->click();
    EXPECT_TRUE(loggedSince(window, from, "C2: Handle Chip RSSD-Factory Reset......"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return allIdle(window); }, 20000));
    QTest::qWait(100);  // the gauges' last moves reach the window on the next timer tick
    auto* gauge = window.findChild<QProgressBar*>("Gauge2");
    EXPECT_GT(gauge->value(), 0);

    chooseInDialog(window, "MSP430F5529");
    EXPECT_EQ(gauge->value(), 0);
}

TEST(WindowWithBoxes, DownloadAndAutoProgramOnFourBoxes) {
    SimProcess sim(4);
    QTemporaryDir program;
    TMSPProgrammer window(gf::StationSetup{program.path().toStdString(), configFolder(sim)}, true);
    window.show();
    window.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.station().channels().foundCount() == 4; }, 10000));

    chooseInDialog(window, "MSP430F5529");
    EXPECT_EQ(window.station().chip().name, "MSP430F5529");
    ASSERT_TRUE(window.station().loadFirmware(GANGFLASH_EXAMPLES "/counter-f5529.hex"));
    QCoreApplication::processEvents();
    const auto panels = window.findChild<QStatusBar*>("StatusBarX")->findChildren<QLabel*>();
    ASSERT_EQ(panels.size(), 3);
    EXPECT_TRUE(panels[0]->text().startsWith("文件校验和：0x")) << panels[0]->text().toStdString();
    EXPECT_TRUE(panels[1]->text().startsWith("芯片校验和：0x")) << panels[1]->text().toStdString();
    EXPECT_TRUE(panels[2]->text().endsWith("counter-f5529.hex"));
    auto* mainView = window.findChild<QTableView*>("MainViewer");
    EXPECT_EQ(mainView->model()->index(0, 0).data().toString(), "0x004400");

    window.findChild<QPushButton*>("SpdBtnDownLoad")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.station().channels().downloadSuccesses() == 4 && allIdle(window); },
        20000));
    window.findChild<QPushButton*>("AutoSpdBtn")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int ch = 0; ch < 4; ++ch) {
                if (window.station().model().log.lastChannelText(ch) != "Programming Success!") {
                    return false;
                }
            }
            return allIdle(window);
        },
        30000));
    QTest::qWait(100);  // the gauges' last moves reach the window on the next timer tick

    const QString memo = window.findChild<QPlainTextEdit*>("InfoMemo")->toPlainText();
    for (int ch = 1; ch <= 4; ++ch) {
        EXPECT_TRUE(memo.contains(QString("C%1: Programming Success!").arg(ch))) << ch;
        EXPECT_TRUE(memo.contains(QString("C%1: Download Success!").arg(ch))) << ch;
    }
    for (const char* name : {"Gauge1", "Gauge2", "Gauge3", "Gauge4"}) {
        auto* gauge = window.findChild<QProgressBar*>(name);
        EXPECT_TRUE(gauge->isVisible()) << name;
        EXPECT_EQ(gauge->value(), gauge->maximum()) << name;
        EXPECT_TRUE(gauge->styleSheet().contains("blue")) << name;
    }
    EXPECT_FALSE(window.findChild<QProgressBar*>("Gauge5")->isVisible());

    if (const QByteArray shot = qgetenv("GANGFLASH_SCREENSHOT"); !shot.isEmpty()) {
        window.findChild<QPlainTextEdit*>("InfoMemo")->moveCursor(QTextCursor::End);
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(shot)));
    }
}

// The label's whole text: what it shows, or its tooltip when the tile had to cut it.
QString wholeText(TMSPProgrammer& w, const QString& name) {
    auto* label = w.findChild<QLabel*>(name);
    if (label == nullptr) {
        ADD_FAILURE() << "no label " << name.toStdString();
        return {};
    }
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

// Each socket says its own verdict under the pages: a download that went well is "done", not
// "OK"; after an auto program the good box's socket says OK and the failing one NG with the
// box's reason, each named with its port and counting its unit, the total with its yield.
TEST(WindowWithBoxes, EverySocketShowsItsVerdictPortAndCounts) {
    SimProcess sim(2, {"--fault", "2:status=program:0x31"});
    QTemporaryDir program;
    TMSPProgrammer window(gf::StationSetup{program.path().toStdString(), configFolder(sim)}, true);
    readyWithImage(window, 2, "MSP430F5529");
    for (int ch = 1; ch <= 2; ++ch) {
        EXPECT_EQ(wholeText(window, QString("SocketTitle%1").arg(ch)),
                  QString("C%1 %2").arg(ch).arg(
                      QString::fromStdString(sim.devices()[ch - 1]).remove("/dev/")))
            << ch;
        EXPECT_EQ(wholeText(window, QString("SocketVerdict%1").arg(ch)), "idle") << ch;
        EXPECT_EQ(wholeText(window, QString("SocketCounts%1").arg(ch)), "OK 0 NG 0 -") << ch;
    }
    EXPECT_FALSE(window.findChild<QWidget*>("Socket3")->isVisible());

    window.findChild<QPushButton*>("SpdBtnDownLoad")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.station().channels().downloadSuccesses() == 2 && allIdle(window); },
        20000));
    QTest::qWait(100);  // the last changes reach the window on the next timer tick
    EXPECT_EQ(wholeText(window, "SocketVerdict1"), "done");
    EXPECT_EQ(wholeText(window, "SocketVerdict2"), "done");

    window.findChild<QPushButton*>("AutoSpdBtn")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.station().channels()[1].outcome == gf::ops::Outcome::Failed &&
                   allIdle(window);
        },
        30000));
    QTest::qWait(100);
    EXPECT_EQ(wholeText(window, "SocketVerdict1"), "OK");
    EXPECT_EQ(wholeText(window, "SocketVerdict2"), QString::fromUtf8("NG: 数据编程校验错误!"));
    EXPECT_EQ(wholeText(window, "SocketCounts1"), "OK 1 NG 0 100%");
    EXPECT_EQ(wholeText(window, "SocketCounts2"), "OK 0 NG 1 0%");
    EXPECT_EQ(wholeText(window, "SocketTotal"), "Total 50%\nOK 1 NG 1");
    // The bars stay as they were: full, blue for the good box and red for the bad one.
    EXPECT_TRUE(window.findChild<QProgressBar*>("Gauge1")->styleSheet().contains("blue"));
    EXPECT_TRUE(window.findChild<QProgressBar*>("Gauge2")->styleSheet().contains("red"));
}

// The program started by another program: `gangflash job off` downloads the job into every
// box, writes ResDW.Txt next to itself and ends, with an exit status that says the same.
// It ends as failed, never waits for ever, when a box fails its download in any way or the
// file is no project; the file's content decides what a project is, not its name.
TEST(WindowWithBoxes, CommandLineJobEndsWithItsResultInEveryCase) {
    struct Case {
        const char* what;
        QStringList simArguments;
        const char* jobName;
        bool project;
        int exitCode;
        const char* result;
    };
    const Case cases[] = {
        {"good job", {}, "job.pob", true, 0, "Download Success"},
        {"another extension", {}, "line-7.job", true, 0, "Download Success"},
        {"box lost mid-download",
         {"--fault", "2:hangup=3"},
         "job.pob",
         true,
         1,
         "Download Failed!"},
        {"error status", {"--fault", "2:status=load:0x2C"}, "job.pob", true, 1, "Download Failed!"},
        {"wrong link check", {"--fault", "2:badcheck=3"}, "job.pob", true, 1, "Download Failed!"},
        {"reply sent twice", {"--fault", "2:repeat=3"}, "job.pob", true, 1, "Download Failed!"},
        {"reply shorter than it says",
         {"--fault", "2:short=3"},
         "job.pob",
         true,
         1,
         "Download Failed!"},
        {"not a project", {}, "notes.txt", false, 1, "Download Failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim(2, c.simArguments);
        QTemporaryDir program;
        const QString exe = program.path() + "/gangflash";
        ASSERT_TRUE(QFile::copy(GANGFLASH_GUI, exe));
        QFile::copy(sim.configFile(), program.path() + "/ConfigDvg.ini");
        const QString job = program.path() + "/" + c.jobName;
        if (c.project) {
            TMSPProgrammer maker(gf::StationSetup{program.path().toStdString(), configFolder(sim)},
                                 true);
            const auto entry = gf::chip::findChip("MSP430F5529");
            maker.station().selectChip("MSP430F5529", entry->position, entry->series->family);
            ASSERT_TRUE(maker.station().loadFirmware(GANGFLASH_EXAMPLES "/counter-f5529.hex"));
            ASSERT_TRUE(maker.station().saveProject(job.toStdString()));
        } else {
            std::ofstream(job.toStdString()) << "this is no project\n";
        }
        std::ofstream(fs::path(program.path().toStdString()) / "ResDW.Txt") << "stale\n";

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(env);
        run.start(exe, {job, "off"});
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode);
        QFile result(program.path() + "/ResDW.Txt");
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        EXPECT_EQ(result.readAll().trimmed().toStdString(), c.result);
    }
}

}  // namespace

#include "tmspprogrammer.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace gf::gui {

namespace {

QString toQ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr int kClientWidth = 919;
constexpr int kClientHeight = 591;

}  // namespace

TMSPProgrammer::TMSPProgrammer(StationSetup setup, bool unattended, QWidget* parent)
    : QMainWindow(parent), driver_(operator_, std::move(setup)) {
    setObjectName("TMSPProgrammer");
    setWindowTitle("RZ700MSP Programmer Wizard");
    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);
    operator_.attach(this, station().log());
    operator_.setUnattended(unattended);
    station().setCommandLineMode(unattended);

    panel_ = new QWidget(client);
    panel_->setObjectName("Panel1");
    panel_->setGeometry(0, 0, kClientWidth, 41);
    toolButton("SpdBtnExit", "退出", 0, &TMSPProgrammer::SpdBtnExitClick);
    toolButton("SpdBtnOpen", "加载数据", 1, &TMSPProgrammer::SpdBtnOpenClick);
    toolButton("SpdBtnSave", "保存", 2, nullptr);
    toolButton("SpdBtnDownLoad", "下载", 3, &TMSPProgrammer::SpdBtnDownLoadClick);
    toolButton("AutoSpdBtn", "自动烧写", 5, &TMSPProgrammer::AutoProg1Click);
    toolButton("SpdBtnBlankChk", "查空", 6, &TMSPProgrammer::SpdBtnBlankChkClick);
    toolButton("SpdBtnErase", "擦除", 7, &TMSPProgrammer::SpdBtnEraseClick);
    toolButton("SpdBtnProg", "编程", 8, &TMSPProgrammer::SpdBtnProgClick);
    toolButton("SpdBtnVerify", "校验", 9, &TMSPProgrammer::SpdBtnVerifyClick);

    fileLabel_ = new QLabel(client);
    fileLabel_->setObjectName("FileLabel");
    fileLabel_->setGeometry(8, 44, 600, 16);

    infoMemo_ = new QPlainTextEdit(client);
    infoMemo_->setObjectName("InfoMemo");
    infoMemo_->setReadOnly(true);
    infoMemo_->installEventFilter(this);
    infoPanel_ = new QLabel(client);
    infoPanel_->setObjectName("InfoPanel");
    infoPanel_->setGeometry(480, 64, 420, 20);
    for (int i = 0; i < 10; ++i) {
        auto* gauge = new QProgressBar(client);
        gauge->setObjectName(i < 9 ? QString("Gauge%1").arg(i + 1) : QString("GaugeA"));
        gauge->setTextVisible(false);
        gauges_[static_cast<std::size_t>(i)] = gauge;
    }
    comboBoxCom_ = new QComboBox(client);
    comboBoxCom_->setObjectName("ComboBoxCOM");
    comboBoxCom_->setGeometry(480, 90, 200, 24);
    auto* find = new QPushButton("查找并连接设备", client);
    find->setObjectName("BitBtnFindDev");
    find->setGeometry(690, 90, 200, 24);
    connect(find, &QPushButton::clicked, this, [this] { BitBtnFindDevClick(); });

    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBarX");
    setStatusBar(bar);
    const int widths[] = {180, 180, 300};
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setFixedWidth(widths[i]);
        bar->addWidget(statusPanels_[i]);
    }
    buildMenus();
    station().setObserver(this);
    stationChanged(ChangeLog | ChangeGauges | ChangeLabels | ChangePorts | ChangeLayout);
}

QPushButton* TMSPProgrammer::toolButton(const char* name, const char* text, int slot,
                                        void (TMSPProgrammer::*handler)()) {
    auto* button = new QPushButton(QString::fromUtf8(text), panel_);
    button->setObjectName(name);
    button->setGeometry(4 + slot * 76, 4, 72, 33);
    if (handler != nullptr) {
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    return button;
}

void TMSPProgrammer::start() {
    driver_.start();
}

void TMSPProgrammer::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    using Handler = void (TMSPProgrammer::*)();
    struct Item {
        const char* text;
        const char* key;  // empty: no short-cut
        Handler handler;  // null: the item is there but does nothing yet
        bool hidden;
    };
    const auto addMenu = [&](const char* title, std::initializer_list<Item> items) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(title));
        for (const Item& item : items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            if (*item.key != '\0') {
                action->setShortcut(QKeySequence(QString::fromLatin1(item.key)));
            }
            action->setVisible(!item.hidden);
            if (item.handler != nullptr) {
                const Handler handler = item.handler;
                connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
            }
        }
    };
    addMenu("文件", {{"Load File-加载数据", "F3", &TMSPProgrammer::SpdBtnOpenClick, false},
                     {"Save File-保存数据", "F2", nullptr, false},
                     {"Config Log File-配置Log", "", nullptr, false},
                     {"Save to Project File", "", &TMSPProgrammer::SavetoProjectFile1Click, false},
                     {"Load From Project File", "", &TMSPProgrammer::LoadProjectFile1Click, false},
                     {"E&xit-退出", "", &TMSPProgrammer::SpdBtnExitClick, false}});
    addMenu(
        "常用命令",
        {{"&Download-下载", "F4", &TMSPProgrammer::SpdBtnDownLoadClick, false},
         {"&Check Fuse-检查熔丝", "F6", nullptr, false},
         {"&Blank Check-查空", "F7", &TMSPProgrammer::SpdBtnBlankChkClick, false},
         {"&Erase Chip - 擦除", "F8", &TMSPProgrammer::SpdBtnEraseClick, false},
         {"&Programming-编程", "F9", &TMSPProgrammer::SpdBtnProgClick, false},
         {"&Verify Program-校验", "F10", &TMSPProgrammer::SpdBtnVerifyClick, false},
         {"Blew &Fuse-吹熔丝", "F11", nullptr, true},
         {"Read Chip - 读取芯片", "F12", &TMSPProgrammer::ReadChipmemory1Click, false},
         {"Read BSL Memory-读BSL", "", &TMSPProgrammer::ReadBSLMemory1Click, false},
         {"Auto Program-自动", "F5", &TMSPProgrammer::AutoProg1Click, false},
         {"DSSM-Mass Erase", "", &TMSPProgrammer::DSSMMASSERASE1Click, false},
         {"DSSM-Factory Reset", "", &TMSPProgrammer::DSSMFactoryReset1Click, false},
         {"Do Firmware Upgrade-固件升级", "", &TMSPProgrammer::DoFirmwareUpgrade1Click, false}});
    addMenu("其他命令", {{"启用联机监控（复位）", "", &TMSPProgrammer::ResetProgXClick, false},
                         {"读指定地址数据", "", nullptr, false},
                         {"断开COM口连接", "", &TMSPProgrammer::OpenComXClick, false}});
    addMenu("&Help", {{"About", "F1", &TMSPProgrammer::About1Click, false}});
}

void TMSPProgrammer::SavetoProjectFile1Click() {
    const QString path = QFileDialog::getSaveFileName(
        this, "Save to Orbeln Project File", QString(),
        "Dravixxx Project File(*.POB)(*.POB *.pob);;All FIles(*.*)(*)");
    if (!path.isEmpty()) {
        station().saveProject(path.toStdString());
    }
}

void TMSPProgrammer::LoadProjectFile1Click() {
    const QString path = QFileDialog::getOpenFileName(this, "Open Orbeln Project File", QString(),
                                                      "Dravixxx Project Files(*.POB)(*.POB *.pob)");
    if (!path.isEmpty()) {
        station().loadProject(path.toStdString());
    }
}

void TMSPProgrammer::About1Click() {
    QDialog about(this);
    about.setObjectName("TAboutForm");
    auto* layout = new QVBoxLayout(&about);
    auto* title = new QLabel("RZ700MSP Flash MCU Programmer", &about);
    title->setObjectName("LabelATL");
    layout->addWidget(title);
    layout->addWidget(new QLabel("Version V3.1", &about));
    auto* close = new QPushButton("OK", &about);
    connect(close, &QPushButton::clicked, &about, &QDialog::accept);
    layout->addWidget(close);
    about.exec();
}

void TMSPProgrammer::SpdBtnExitClick() {
    station().exitCommand();
    close();
}

void TMSPProgrammer::SpdBtnOpenClick() {
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString(),
        "All MSP430 Files(*.a43,*.TXT;*.HEX)(*.a43 *.TXT *.hex);;All MSPM0x Files "
        "(*.Hex,*.s19,*.mot)(*.hex "
        "*.S19 *.MOT);;All Binary Files (*.Bin)(*.BIN);;All Files (*)");
    if (!path.isEmpty()) {
        station().loadFirmware(path.toStdString());
    }
}

bool startsAutoProgram(int key, bool fileLoaded, bool chipSelected) {
    const bool startKey = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    return startKey && fileLoaded && chipSelected;
}

void TMSPProgrammer::FormKeyPress(int key) {
    if (startsAutoProgram(key, station().image().fileLoaded, station().chipSelected())) {
        AutoProg1Click();
    }
}

void TMSPProgrammer::keyPressEvent(QKeyEvent* event) {
    FormKeyPress(event->key());
    QMainWindow::keyPressEvent(event);
}

// The log is read-only, so its keys belong to the window's rule.
bool TMSPProgrammer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == infoMemo_ && event->type() == QEvent::KeyPress) {
        FormKeyPress(static_cast<QKeyEvent*>(event)->key());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMSPProgrammer::closeEvent(QCloseEvent* event) {
    station().closeHandler();
    event->accept();
}

void TMSPProgrammer::stationChanged(unsigned changes) {
    if ((changes & ChangeLog) != 0) {
        showLog();
    }
    if ((changes & (ChangeGauges | ChangeLayout)) != 0) {
        showGauges();
    }
    if ((changes & (ChangeLabels | ChangeInfoPanel)) != 0) {
        showLabels();
    }
    if ((changes & ChangePorts) != 0) {
        showPorts();
    }
}

// Only the new lines are appended: a full refresh per line would stall under ten boxes.
void TMSPProgrammer::showLog() {
    const InfoLog& log = station().model().log;
    if (log.size() < shownLines_) {
        infoMemo_->clear();
        shownLines_ = 0;
    }
    for (; shownLines_ < log.size(); ++shownLines_) {
        infoMemo_->appendPlainText(toQ(log.at(shownLines_)));
    }
}

void TMSPProgrammer::showGauges() {
    const GaugeLayout layout = station().model().layout;
    infoMemo_->setGeometry(8, 120, 460, layout.logHeight);
    for (int i = 0; i < 10; ++i) {
        const ops::Gauge& g = station().channels()[i].gauge;
        QProgressBar* bar = gauges_[static_cast<std::size_t>(i)];
        bar->setGeometry(8, layout.firstBarTop + 20 * i, 900, 16);
        bar->setVisible(g.shown());
        bar->setEnabled(g.enabled());
        bar->setMaximum(std::max(g.maximum(), 1));
        bar->setValue(g.position());
        // A style sheet is re-parsed on every set; the gauges move with every block.
        std::optional<ops::GaugeColour>& shown = shownColours_[static_cast<std::size_t>(i)];
        if (shown != g.colour()) {
            shown = g.colour();
            bar->setStyleSheet(g.colour() == ops::GaugeColour::Blue
                                   ? "QProgressBar::chunk{background:blue}"
                                   : "QProgressBar::chunk{background:red}");
        }
    }
}

void TMSPProgrammer::showLabels() {
    const Model& m = station().model();
    fileLabel_->setText(toQ(m.fileLabel));
    infoPanel_->setText(toQ(m.infoPanel));
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        statusPanels_[i]->setText(toQ(m.statusPanels[i]));
    }
}

void TMSPProgrammer::showPorts() {
    const PortBox& box = station().model().portBox;
    comboBoxCom_->clear();
    for (const std::string& item : box.items) {
        comboBoxCom_->addItem(toQ(item));
    }
    comboBoxCom_->setEditText(toQ(box.text));
}

}  // namespace gf::gui
